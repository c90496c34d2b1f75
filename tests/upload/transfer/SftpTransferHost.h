#pragma once
#include "core/settings/AgentSettings.h"
#include "tests/support/LocalService.h"
#include "tests/support/SshServer.h"

#include <string>
#include <vector>

namespace plenk::test {

// Makes `server` the accelerated upload's transfer host for the uploader's
// `home`, as the log-in leaves it: the host key in the home's known_hosts, the
// host, user, key and its pass phrase in `settings`; and makes `service`
// check each accelerated commit against the file the server stored.
void UseSftpTransferHost(const SshServer& server, const std::string& passPhrase, LocalService& service,
                         const std::string& home, AgentSettings& settings);

// Makes the service refuse SaveAssetMetaData for these assets.
void RefuseAcceleratedAssets(LocalService& service, const std::vector<std::string>& assetGuids);

}  // namespace plenk::test
