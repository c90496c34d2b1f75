#pragma once
#include "tests/support/LocalService.h"
#include "tests/support/SshServer.h"

#include <string>
#include <vector>

namespace plenk::test {

// Makes `server` the accelerated upload's transfer host for the uploader's
// `home`: its host key in the home's known_hosts (the settings name the host,
// user and key, as the log-in fills them), and `service` checking each
// accelerated commit against the file the server stored.
void UseSftpTransferHost(const SshServer& server, LocalService& service, const std::string& home);

// Makes the service refuse SaveAssetMetaData for these assets.
void RefuseAcceleratedAssets(LocalService& service, const std::vector<std::string>& assetGuids);

}  // namespace plenk::test
