#include "updater/logic/HttpGetToFile.h"

#include "core/http/HttpComm.h"
#include "platform/fs/FileIo.h"
#include "platform/fs/TempFile.h"

#include <cstdio>
#include <unistd.h>

namespace plenk {
namespace {

constexpr long kReceiveBufferSize = 256 * 1024;

}  // namespace

bool HttpGetToFile(const UpdateConnection& connection, const FileFetch& fetch)
{
    HttpComm http;
    if (!OpenServiceConnection(http, connection.server, connection.agentText)) return false;

    // Beside the target, so the rename stays on one file system, under the
    // one temporary name form that the start-up sweep knows.
    std::string temporary;
    const int fd = platform::CreateTempBeside(fetch.localPath, temporary);
    if (fd < 0) return false;
    platform::PartialOutput output(temporary, fd);

    std::int64_t received = 0;
    bool writeFailed = false;
    bool longer = false;
    HttpComm::StreamedGet get;
    get.receiveBufferSize = kReceiveBufferSize;
    get.onData = [&](const char* data, std::size_t size, long status) {
        // Never a byte past the listed size: a longer body stops the transfer.
        if (fetch.expectedSize > 0 && static_cast<std::int64_t>(size) > fetch.expectedSize - received) {
            size = static_cast<std::size_t>(fetch.expectedSize - received);
            longer = true;
        }
        if (status != 200 || !platform::WriteAll(fd, data, size)) {
            writeFailed = true;
            return false;
        }
        received += static_cast<std::int64_t>(size);
        if (fetch.onProgress) fetch.onProgress(received);
        return !longer;
    };
    if (fetch.cancel) get.keepGoing = [&] { return !fetch.cancel->load(); };

    if (!http.SendGetStreamed(fetch.requestPath, get) || writeFailed || longer || get.status != 200) return false;
    if (fetch.expectedSize > 0 && received != fetch.expectedSize) return false;
    if (fetch.requireAnnouncedLength && get.contentLength != received) return false;
    if (!output.Close()) return false;
    if (fetch.verify && !fetch.verify(temporary)) return false;
    if (std::rename(temporary.c_str(), fetch.localPath.c_str()) != 0) return false;
    output.keep();
    return true;
}

}  // namespace plenk
