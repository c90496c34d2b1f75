#include "updater/logic/HttpGetToFile.h"

#include "core/http/HttpComm.h"
#include "platform/fs/FileIo.h"
#include "platform/fs/TempFile.h"

#include <cstdio>
#include <filesystem>
#include <sys/statvfs.h>
#include <unistd.h>

namespace plenk {
namespace {

constexpr long kReceiveBufferSize = 256 * 1024;

// The announced length as a listed size on the disk of `localPath`; the reason goes to onRefused.
bool AcceptsAnnouncedLength(const FileFetch& fetch, std::int64_t announced)
{
    const std::string folder = std::filesystem::path(fetch.localPath).parent_path().string();
    const std::string refusal = UpdateFileSizeRefusal(announced, FreeBytesIn(folder));
    if (!refusal.empty() && fetch.onRefused) fetch.onRefused(refusal);
    return refusal.empty();
}

}  // namespace

std::int64_t MaxUpdateFileSize() { return PLENK_MAX_UPDATE_FILE_SIZE; }

std::string UpdateFileSizeRefusal(std::int64_t listedSize, std::uint64_t freeBytes)
{
    if (listedSize <= 0) return "its listed size is 0 or unknown";
    if (listedSize > MaxUpdateFileSize())
        return "its listed size is above the largest update file (" + std::to_string(MaxUpdateFileSize()) +
               " bytes)";
    if (freeBytes < kFreeSpaceMargin || static_cast<std::uint64_t>(listedSize) > freeBytes - kFreeSpaceMargin)
        return "its listed size is above the free space (" + std::to_string(freeBytes) + " bytes) less " +
               std::to_string(kFreeSpaceMargin) + " bytes kept free";
    return {};
}

std::uint64_t FreeBytesIn(const std::string& folder)
{
    struct statvfs disk {};
    return statvfs(folder.c_str(), &disk) == 0 ? std::uint64_t{disk.f_bavail} * disk.f_frsize : 0;
}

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
    std::int64_t limit = fetch.expectedSize;  // > 0: no byte past it is written
    bool lengthChecked = !fetch.requireAnnouncedLength;
    bool writeFailed = false;
    bool longer = false;
    HttpComm::StreamedGet get;
    get.receiveBufferSize = kReceiveBufferSize;
    get.onData = [&](const char* data, std::size_t size, long status) {
        if (!lengthChecked) {
            lengthChecked = true;
            if (!AcceptsAnnouncedLength(fetch, get.contentLength)) return false;
            limit = get.contentLength;
        }
        // Never a byte past the listed size: a longer body stops the transfer.
        if (limit > 0 && static_cast<std::int64_t>(size) > limit - received) {
            size = static_cast<std::size_t>(limit - received);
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

    const bool whole = http.SendGetStreamed(fetch.requestPath, get);
    // An empty body never reached the check above.
    if (!lengthChecked && get.status == 200 && !AcceptsAnnouncedLength(fetch, get.contentLength)) return false;
    if (!whole || writeFailed || longer || get.status != 200) return false;
    if (fetch.expectedSize > 0 && received != fetch.expectedSize) return false;
    if (fetch.requireAnnouncedLength && get.contentLength != received) return false;
    if (!output.Close()) return false;
    if (fetch.verify && !fetch.verify(temporary)) return false;
    if (std::rename(temporary.c_str(), fetch.localPath.c_str()) != 0) return false;
    output.keep();
    return true;
}

}  // namespace plenk
