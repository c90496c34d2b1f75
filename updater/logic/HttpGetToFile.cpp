#include "updater/logic/HttpGetToFile.h"

#include "core/http/HttpComm.h"
#include "platform/fs/FileIo.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace plenk {
namespace {

constexpr long kReceiveBufferSize = 256 * 1024;

// ".<name>.XXXXXX" in the target's folder, so the rename stays on one file system.
std::string TemporaryTemplate(const std::string& localPath)
{
    std::filesystem::path target(localPath);
    return (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
}

}  // namespace

bool HttpGetToFile(const UpdateConnection& connection, const FileFetch& fetch)
{
    HttpComm http;
    if (!OpenServiceConnection(http, connection.server, connection.agentText)) return false;

    std::string temporary = TemporaryTemplate(fetch.localPath);
    int fd = mkstemp(temporary.data());
    if (fd < 0) return false;
    platform::PartialOutput output(temporary, fd);

    std::int64_t received = 0;
    bool writeFailed = false;
    HttpComm::StreamedGet get;
    get.receiveBufferSize = kReceiveBufferSize;
    get.onData = [&](const char* data, std::size_t size, long status) {
        if (status != 200 || !platform::WriteAll(fd, data, size)) {
            writeFailed = true;
            return false;
        }
        received += static_cast<std::int64_t>(size);
        if (fetch.onProgress) fetch.onProgress(received);
        return fetch.expectedSize <= 0 || received <= fetch.expectedSize;  // longer than listed: no use reading on
    };
    if (fetch.cancel) get.keepGoing = [&] { return !fetch.cancel->load(); };

    if (!http.SendGetStreamed(fetch.requestPath, get) || writeFailed || get.status != 200) return false;
    if (fetch.expectedSize > 0 && received != fetch.expectedSize) return false;
    if (fetch.requireAnnouncedLength && get.contentLength != received) return false;
    if (!output.Close()) return false;
    if (fetch.verify && !fetch.verify(temporary)) return false;
    if (std::rename(temporary.c_str(), fetch.localPath.c_str()) != 0) return false;
    output.keep();
    return true;
}

}  // namespace plenk
