#include "shell/app/logic/LogUpload.h"

#include "platform/crypto/Base64.h"
#include "platform/fs/PathNames.h"

#include <cstdio>
#include <fstream>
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
    std::ifstream log(TodaysLogPath(homeFolder, now), std::ios::binary);
    if (!log) return kNoLogToday;
    log.seekg(0, std::ios::end);
    const std::streamoff size = log.tellg();
    if (size <= 0) return kLogUploaded;
    log.seekg(0);

    const std::string name = LogUploadName(now);
    std::vector<char> piece(kLogPieceSize);
    for (std::streamoff offset = 0; offset < size;) {
        const std::streamoff wanted =
            std::min<std::streamoff>(static_cast<std::streamoff>(kLogPieceSize), size - offset);
        log.read(piece.data(), wanted);
        const std::streamsize got = log.gcount();
        if (got <= 0) return kLogPieceFailed;
        const std::string text = platform::Base64Encode(std::string_view(piece.data(), static_cast<std::size_t>(got)));
        bool sent = false;
        for (int attempt = 0; attempt < kLogPieceAttempts && !sent; ++attempt) sent = send(name, text) == Success;
        if (!sent) return kLogPieceFailed;
        offset += got;
    }
    return kLogUploaded;
}

}  // namespace plenk
