/*
 * Prepares the local service and the uploader's home for accelerated uploads: JSON posted to the
 * service's control address sets the server's root directory or the assets to refuse, and the host
 * key goes into known_hosts.
 */
#include "tests/upload/transfer/SftpTransferHost.h"

#include "tests/support/TempDir.h"

#include <filesystem>
#include <nlohmann/json.hpp>

namespace plenk::test {

void UseSftpTransferHost(const SshServer& server, LocalService& service, const std::string& home)
{
    HttpPost(service.baseUrl() + "/__control/aspera", nlohmann::json{{"root", server.root()}}.dump());
    std::filesystem::create_directories(home + "/data/config");
    WriteFile(home + "/data/config/known_hosts", server.knownHostsLine());
}

void RefuseAcceleratedAssets(LocalService& service, const std::vector<std::string>& assetGuids)
{
    HttpPost(service.baseUrl() + "/__control/aspera", nlohmann::json{{"refuse_assets", assetGuids}}.dump());
}

}  // namespace plenk::test
