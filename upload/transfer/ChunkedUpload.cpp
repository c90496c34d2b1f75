/*
 * Sends one file to the web service as numbered chunks. UploadFileInChunks opens it through
 * ListedFile, reads each chunk at its offset, writes a copy below the chunk folder and sends the
 * same buffer as Base64 text with its MD5 until the chunk is accepted, the tries run out or a
 * cancel is seen. It works on the caller's thread and reaches the window only through
 * ChunkUploadProgress: percent and rate text go out, the cancel comes in.
 */
#include "upload/transfer/ChunkedUpload.h"

#include "core/log/Log.h"
#include "core/util/Utility.h"
#include "core/webservices/WebServicesUpload.h"
#include "platform/crypto/Base64.h"
#include "platform/crypto/Md5.h"
#include "platform/fs/FileIo.h"
#include "upload/transfer/ListedFile.h"
#include "upload/transfer/TransferLogLocation.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace plenk {
namespace {

// Refusals one chunk may collect; the count starts again with the next chunk.
constexpr int kTries = 5;

// Reads exactly `size` bytes at `offset`; false on an error or a short read.
bool ReadAt(int fd, char* buffer, std::int64_t size, std::int64_t offset)
{
    std::int64_t done = 0;
    while (done < size) {
        // A read may return fewer bytes than asked, so the loop goes on from done. A return of 0
        // is the end of the file: it is shorter than expected.
        const ssize_t n = pread(fd, buffer + done, static_cast<std::size_t>(size - done), offset + done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += n;
    }
    return true;
}

bool WriteChunkFile(const std::string& path, const char* data, std::size_t size)
{
    // Chunk names are plain numbers that repeat for each file, so a longer chunk left under the
    // same name must be truncated or its tail would remain.
    const int fd = platform::OpenOwnFile(path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return false;
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    // The close comes first so that the descriptor is released after a short write too; an error
    // it reports also counts as a failed write.
    return close(fd) == 0 && done == size;
}

}  // namespace

std::int64_t ChunkCountOf(std::int64_t size)
{
    // 2097152 bytes give 1 chunk, 2097153 give 4194304 / 2097152 = 2.
    return size <= 0 ? 0 : (size + kUploadChunkSize - 1) / kUploadChunkSize;
}

int SubmitReleaseMetaData(const std::string& agentToken, const std::string& contactInfoXml,
                          const std::string& uploadGuid, const std::string& releaseXml)
{
    return SaveReleaseMetaData(agentToken, contactInfoXml, uploadGuid, releaseXml) == Success ? 1 : 0;
}

std::string ChunkFolder(const std::string& homeFolder) { return homeFolder + "/data/tmp/upload/chunk/"; }

int UploadFileInChunks(const ChunkedFile& file, ChunkUploadProgress& progress, bool& changed)
{
    using Clock = std::chrono::steady_clock;
    const std::string base = ChunkFolder(file.homeFolder);
    const ListedFile source(file.path, file.size);
    changed = source.Changed();
    if (source.fd() < 0) {
        WriteLogError("DlgUploadProgress: Unable to open the file to upload: " + source.Problem(),
                      UploadProgressLocation());
        return kChunksFailed;
    }
    const std::int64_t size = file.size;
    const std::int64_t chunkCount = ChunkCountOf(size);
    std::error_code error;
    // The error is not looked at: without the folder, writing the first chunk file fails and ends
    // the upload there.
    std::filesystem::create_directories(base, error);

    auto buffer = std::make_unique_for_overwrite<char[]>(kUploadChunkSize);
    std::int64_t offset = 0;
    std::int64_t bytesSinceRate = 0;
    auto rateStart = Clock::now();
    // Chunk numbers start at 1. A file of 5242880 bytes goes out as 2097152, 2097152 and 1048576
    // bytes, and percent steps through 33, 66 and 100.
    for (std::int64_t n = 1; offset < size; ++n) {
        const std::int64_t chunkSize = std::min(kUploadChunkSize, size - offset);
        const std::string chunkPath = base + std::to_string(n);
        if (!ReadAt(source.fd(), buffer.get(), chunkSize, offset)) {
            WriteLogError("DlgUploadProgress: The file could not be read whole (it may have shrunk): " + file.path,
                          UploadProgressLocation());
            return kChunksFailed;
        }
        if (!WriteChunkFile(chunkPath, buffer.get(), static_cast<std::size_t>(chunkSize))) {
            WriteLogError("DlgUploadProgress: Unable to write the chunk file " + chunkPath, UploadProgressLocation());
            return kChunksFailed;
        }
        const std::string_view bytes(buffer.get(), static_cast<std::size_t>(chunkSize));
        const std::string hash = platform::Md5Hex(bytes);
        const std::string text = platform::Base64Encode(bytes);

        WebServiceResult result = Failure;
        int tries = 0;
        for (;;) {
            result = UploadAssetData(file.agentToken, file.contactText, file.uploadGuid, file.assetGuid, text, hash,
                                     static_cast<int>(n));
            if (result == Success) {
                bytesSinceRate += chunkSize;
                // Rounded to whole seconds, so the rate shows from about 1.5 seconds on and the
                // divisor is at least 2: 4194304 bytes in 2 seconds give 4096 / 2 = 2048 KB/s.
                // Time spent on refused tries counts too.
                const auto elapsed = std::llround(std::chrono::duration<double>(Clock::now() - rateStart).count());
                if (elapsed >= 2) {
                    progress.SetRateText("Transfer Rate: " + std::to_string(bytesSinceRate / 1024 / elapsed) + " KB/s");
                    bytesSinceRate = 0;
                    rateStart = Clock::now();
                }
            } else {
                ++tries;
            }
            if (progress.cancel || result == Success || tries >= kTries) break;
        }
        // Takes and clears the cancel in one step. It is tested before the tries, so a cancel
        // during the fifth refusal reports a cancelled file, and one during an accepted chunk
        // still stops the upload.
        if (progress.cancel.exchange(false)) return kChunksCancelled;
        if (tries >= kTries) return kChunksFailed;
        offset += chunkSize;
        progress.percent = static_cast<int>(n * 100 / chunkCount);
        DeleteFileByName(chunkPath);
    }
    return kChunksUploaded;
}

}  // namespace plenk
