#pragma once
#include "updater/logic/HttpGetToFile.h"
#include "updater/logic/UpdateLog.h"

#include <string>

namespace plenk {

// A new folder for the installer that only this user can enter (0700),
// below $TMPDIR (or /tmp); empty when it cannot be made.
std::string MakePrivateInstallerFolder();

// Fetches the full installer into `installerPath`, whose folder must be a
// private one (a real folder of this user, no access for others). Only over
// verified https; the body must have the length the answer announced. With
// a signing key (PEM or its Base64 line), the detached Ed25519 signature
// "InstallPlenkApp.sig" must verify against it as well. On success the
// installer replaces any earlier copy and may be run (0700); on failure no
// installer is left at the path. An announced length that the disk or the
// build's cap refuses stops it before any byte is written, with a log line.
bool DownloadInstaller(const UpdateConnection& connection, const std::string& installerPath,
                       const std::string& signingKey, const UpdateLog& log = UpdateLog());

}  // namespace plenk
