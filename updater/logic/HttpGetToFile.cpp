/*
 * Streams an HTTP body into a temporary file and renames it to its target once the checks have
 * passed. Data flows from SendGetStreamed through the rate floor's wrapper into a callback that
 * limits the size and writes. The callbacks can stop the transfer and leave the reason in local
 * flags, which are then examined from the most specific to the most general. Until the rename
 * succeeds, the target name keeps whatever it held before.
 */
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

// 256 * 1024 = 262144 bytes.
constexpr long kReceiveBufferSize = 256 * 1024;

// Why the announced length, as a listed size on the disk of `localPath`, is
// refused; empty when it is not.
std::string AnnouncedLengthRefusal(const FileFetch& fetch, std::int64_t announced)
{
    const std::string folder = std::filesystem::path(fetch.localPath).parent_path().string();
    return UpdateFileSizeRefusal(announced, FreeBytesIn(folder));
}

}  // namespace

std::int64_t MaxUpdateFileSize() { return PLENK_MAX_UPDATE_FILE_SIZE; }

std::string UpdateFileSizeRefusal(std::int64_t listedSize, std::uint64_t freeBytes)
{
    if (listedSize <= 0) return "its listed size is 0 or unknown";
    if (listedSize > MaxUpdateFileSize())
        return "its listed size is above the largest update file (" + std::to_string(MaxUpdateFileSize()) +
               " bytes)";
    // The margin is compared first because the subtraction is unsigned and would wrap to a huge
    // number on a nearly full disk. Were the margin 100 and 150 bytes free, a size of 50 would
    // pass and 51 would be refused. The cast is harmless since sizes of 0 or less were refused
    // above.
    if (freeBytes < kFreeSpaceMargin || static_cast<std::uint64_t>(listedSize) > freeBytes - kFreeSpaceMargin)
        return "its listed size is above the free space (" + std::to_string(freeBytes) + " bytes) less " +
               std::to_string(kFreeSpaceMargin) + " bytes kept free";
    return {};
}

std::uint64_t FreeBytesIn(const std::string& folder)
{
    struct statvfs disk {};
    // f_bavail counts blocks open to unprivileged users, in units of f_frsize, and is widened to
    // 64 bits before multiplying. A failed query gives 0, which the size check treats as a full
    // disk.
    return statvfs(folder.c_str(), &disk) == 0 ? std::uint64_t{disk.f_bavail} * disk.f_frsize : 0;
}

std::string StreamedGetFailure(const HttpComm::StreamedGet& get, bool whole)
{
    // A status of 0 means that no HTTP answer came, so the transport's own message is used, or "no
    // answer" when it has none.
    if (get.status != 200)
        return get.status != 0         ? "the server answered " + std::to_string(get.status)
               : get.failure.empty() ? std::string("no answer")
                                     : get.failure;
    if (!whole) return get.failure.empty() ? std::string("the transfer failed") : get.failure;
    return {};
}

// Wraps the callbacks already in the request, so both have to be assigned before this call; set
// later, they would replace the floor check. onData must be present, while keepGoing may be empty.
// The floor is held by reference and has to outlive the transfer.
void HoldToRateFloor(HttpComm::StreamedGet& get, TransferRateFloor& floor)
{
    // The idle limit restarts with every byte: a server that drips is ended by the floor.
    const auto fastEnough = [&floor] { return !floor.IsBelow(TransferRateFloor::Clock::now()); };
    get.onData = [&floor, fastEnough, onData = std::move(get.onData), received = std::int64_t{0}](
                     const char* data, std::size_t size, long status) mutable {
        const bool more = onData(data, size, status);
        // Counts the bytes that arrived, including any that the inner callback cut off, because
        // the floor measures the server's pace and not what was written.
        received += static_cast<std::int64_t>(size);
        floor.Received(received, TransferRateFloor::Clock::now());
        return more && fastEnough();
    };
    // Repeated here because onData is not called while nothing arrives.
    get.keepGoing = [fastEnough, keepGoing = std::move(get.keepGoing)] {
        return (!keepGoing || keepGoing()) && fastEnough();
    };
}

bool HttpGetToFile(const UpdateConnection& connection, const FileFetch& fetch)
{
    const auto fail = [&fetch](const std::string& cause) {
        if (fetch.failure) *fetch.failure = cause;
        return false;
    };
    // The outputs are reset first, so a value from an earlier attempt cannot be taken for this
    // one's result.
    if (fetch.failure) fetch.failure->clear();
    if (fetch.tooSlow) *fetch.tooSlow = false;
    HttpComm http;
    if (!OpenServiceConnection(http, connection.server, connection.agentText)) return fail("no connection");

    // Beside the target, so the rename stays on one file system, under the
    // one temporary name form that the start-up sweep knows.
    std::string temporary;
    const int fd = platform::CreateTempBeside(fetch.localPath, temporary);
    if (fd < 0) return fail("no temporary file beside it");
    platform::PartialOutput output(temporary, fd);

    std::int64_t received = 0;
    std::int64_t limit = fetch.expectedSize;  // > 0: no byte past it is written
    bool lengthChecked = !fetch.requireAnnouncedLength;
    bool writeFailed = false;
    bool longer = false;
    std::string refusal;
    HttpComm::StreamedGet get;
    get.receiveBufferSize = kReceiveBufferSize;
    get.onData = [&](const char* data, std::size_t size, long status) {
        // Runs with the first piece of data, when the headers have been read and before a byte is
        // written. The announced length then replaces the limit.
        if (!lengthChecked) {
            lengthChecked = true;
            refusal = AnnouncedLengthRefusal(fetch, get.contentLength);
            if (!refusal.empty()) return false;
            limit = get.contentLength;
        }
        // Never a byte past the listed size: a longer body stops the transfer.
        if (limit > 0 && static_cast<std::int64_t>(size) > limit - received) {
            // With a limit of 1000, 900 bytes received and a piece of 200, 200 > 100 holds: the
            // piece is cut to 100, the file ends at 1000 and the transfer stops.
            size = static_cast<std::size_t>(limit - received);
            longer = true;
        }
        // The body of an error answer is not written. It raises the same flag as a disk error,
        // which is why the check after the transfer also asks for status 200.
        if (status != 200 || !platform::WriteAll(fd, data, size)) {
            writeFailed = true;
            return false;
        }
        received += static_cast<std::int64_t>(size);
        if (fetch.onProgress) fetch.onProgress(received);
        return !longer;
    };
    get.keepGoing = [&] { return !(fetch.cancel && fetch.cancel->load()); };
    TransferRateFloor floor(connection.rateFloor);
    HoldToRateFloor(get, floor);

    const bool whole = http.SendGetStreamed(fetch.requestPath, get);
    // Cancelling returns without a cause, so a false result with an empty failure text is how the
    // caller can tell it.
    if (fetch.cancel && fetch.cancel->load()) return false;
    // Asked before the general checks, since a transfer stopped by the floor also counts as not
    // whole and would get a vaguer cause.
    if (floor.FellBelow()) {
        if (fetch.tooSlow) *fetch.tooSlow = true;
        return fail(floor.Cause());
    }
    // An empty body never reached the check above.
    if (!lengthChecked && get.status == 200) refusal = AnnouncedLengthRefusal(fetch, get.contentLength);
    if (!refusal.empty()) return fail(refusal);
    if (longer) return fail("the body is longer than listed");
    if (writeFailed && get.status == 200) return fail("it cannot be written");
    if (const std::string failure = StreamedGetFailure(get, whole); !failure.empty()) return fail(failure);
    if (fetch.expectedSize > 0 && received != fetch.expectedSize)
        return fail("the body has " + std::to_string(received) + " bytes, not the " +
                    std::to_string(fetch.expectedSize) + " listed");
    if (fetch.requireAnnouncedLength && get.contentLength != received)
        return fail("the body has " + std::to_string(received) + " bytes, not the " +
                    std::to_string(get.contentLength) + " announced");
    // Closed before the check, which opens the file by name and so needs its full content; a late
    // write error also shows up here.
    if (!output.Close()) return fail("it cannot be written");
    // Checked under the temporary name, so a file that fails does not appear at localPath.
    if (fetch.verify && !fetch.verify(temporary)) return fail("its check failed");
    if (std::rename(temporary.c_str(), fetch.localPath.c_str()) != 0) return fail("it cannot take its name");
    // After the rename the temporary name no longer exists, so the cleanup is called off here and
    // not earlier.
    output.keep();
    return true;
}

}  // namespace plenk
