#include "shell/app/logic/LogUpload.h"

#include "platform/crypto/Base64.h"
#include "platform/fs/FileIo.h"
#include "platform/fs/PathNames.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <sys/stat.h>
#include <vector>

namespace plenk {

std::string TodaysLogPath(const std::string& homeFolder, const std::tm& now)
{
    char name[32];
    std::snprintf(name, sizeof(name), "%04d-%02d-%02d.log", now.tm_year + 1900, now.tm_mon + 1, now.tm_mday);
    return homeFolder + "/data/logs/" + name;
}

std::string LogUploadName(const std::tm& now)
{
    const std::string path = TodaysLogPath({}, now);
    return std::to_string(now.tm_hour) + "h-" + std::to_string(now.tm_min) + "m-" + std::to_string(now.tm_sec) + "s_" +
           platform::NameAfterLastSlash(path);
}

int UploadTodaysLog(const std::string& homeFolder, const std::tm& now, const LogPieceSender& send)
{
    // Only a regular file is a log, and what is sent is read from the very
    // file that was checked: a FIFO or device at the name is never waited on
    // nor taken for an empty log.
    const platform::InputFile log(TodaysLogPath(homeFolder, now));
    struct stat st {};
    if (log.fd() < 0 || fstat(log.fd(), &st) != 0) return kNoLogToday;
    const std::int64_t size = st.st_size;
    if (size <= 0) return kLogUploaded;

    const std::string name = LogUploadName(now);
    std::vector<char> piece(kLogPieceSize);
    for (std::int64_t offset = 0; offset < size;) {
        const auto wanted =
            static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(kLogPieceSize), size - offset));
        if (!platform::ReadAt(log.fd(), offset, piece.data(), wanted)) return kLogPieceFailed;
        const std::string text = platform::Base64Encode(std::string_view(piece.data(), wanted));
        bool sent = false;
        for (int attempt = 0; attempt < kLogPieceAttempts && !sent; ++attempt) sent = send(name, text) == Success;
        if (!sent) return kLogPieceFailed;
        offset += static_cast<std::int64_t>(wanted);
    }
    return kLogUploaded;
}

}  // namespace plenk
