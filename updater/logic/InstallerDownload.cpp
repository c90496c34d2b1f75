/*
 * Fetches the full installer and lets it take its name only after its checks have passed.
 * DownloadInstaller removes the earlier copy, insists on https and a private folder, and, when a
 * signing key is given, gets the signature before the installer. The verify callback can then test
 * the temporary file against that signature before HttpGetToFile renames it.
 */
#include "updater/logic/InstallerDownload.h"

#include "core/http/HttpComm.h"
#include "platform/crypto/Ed25519.h"
#include "updater/logic/UpdateLocations.h"

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace plenk {
namespace {

constexpr std::size_t kMaxSignatureSize = 1024;

bool IsPrivateFolder(const std::string& folder)
{
    // lstat does not follow links, so a symbolic link to a folder fails S_ISDIR. The mask tests
    // group and other bits: 0700 passes, 0750 leaves 050 and is refused.
    struct stat info {};
    return lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid() &&
           (info.st_mode & 077) == 0;
}

// The detached signature: a few bytes, over verified https as the installer,
// held to the same rate floor. False with the cause in `failure`.
bool FetchSignature(const UpdateConnection& connection, std::string& signature, std::string& failure)
{
    HttpComm http;
    if (!OpenServiceConnection(http, connection.server, connection.agentText)) {
        failure = "no connection";
        return false;
    }
    HttpComm::StreamedGet get;
    get.onData = [&](const char* data, std::size_t size, long) {
        // The piece is appended before the test, so an oversized signature stays longer than the
        // limit and the cause can be told from its size below.
        signature.append(data, size);
        return signature.size() <= kMaxSignatureSize;
    };
    TransferRateFloor floor(connection.rateFloor);
    HoldToRateFloor(get, floor);
    const bool whole = http.SendGetStreamed(kInstallerSignatureRequestPath, get);
    // The specific causes are asked first, so a transfer stopped by the floor or the size limit is
    // not reported with the general text.
    if (floor.FellBelow())
        failure = floor.Cause();
    else if (signature.size() > kMaxSignatureSize)
        failure = "it is longer than " + std::to_string(kMaxSignatureSize) + " bytes";
    else
        failure = StreamedGetFailure(get, whole);
    return failure.empty();
}

}  // namespace

std::string MakePrivateInstallerFolder()
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/plenk-installer-XXXXXX";
    // mkdtemp writes the final name over the X characters, so it needs the string's own buffer,
    // which is then the result.
    if (mkdtemp(pattern.data()) == nullptr) return {};
    return pattern;  // mkdtemp makes it 0700
}

bool DownloadInstaller(const UpdateConnection& connection, const std::string& installerPath,
                       const std::string& signingKey, const UpdateLog& log)
{
    std::error_code ec;
    std::filesystem::remove(installerPath, ec);  // an earlier copy is replaced, never run again
    if (!IsHttps(connection.server)) return false;
    if (!IsPrivateFolder(std::filesystem::path(installerPath).parent_path().string())) return false;

    std::string signature;
    std::string failure;
    if (!signingKey.empty() && !FetchSignature(connection, signature, failure)) {
        log.WriteLog(std::string("PLENK Updater App: Not downloaded: ") + kInstallerFileName + ".sig (" + failure +
                     ")");
        return false;
    }

    FileFetch fetch;
    fetch.requestPath = kInstallerRequestPath;
    fetch.localPath = installerPath;
    fetch.requireAnnouncedLength = true;
    fetch.verify = [&](const std::string& temporary) {
        if (!signingKey.empty() && !platform::VerifyEd25519FileSignature(temporary, signature, signingKey))
            return false;
        // The mode is set on the temporary file, so the installer is already executable when it
        // appears under its final name.
        return chmod(temporary.c_str(), 0700) == 0;
    };
    fetch.failure = &failure;
    if (HttpGetToFile(connection, fetch)) return true;
    if (!failure.empty())
        log.WriteLog(std::string("PLENK Updater App: Not downloaded: ") + kInstallerFileName + " (" + failure + ")");
    return false;
}

}  // namespace plenk
