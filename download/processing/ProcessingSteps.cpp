/*
 * Gives the processing worker its small stateless steps: deriving names and paths, comparing MD5
 * digests, placing a finished file and building display texts. Most work on strings alone; only
 * the digest of a file and the placement touch the disk. The path helpers build on each other,
 * since the name without its temporary suffix decides whether a delivery counts as encrypted.
 */
#include "download/processing/ProcessingSteps.h"

#include "core/util/Utility.h"
#include "platform/crypto/Md5.h"
#include "platform/fs/FileIo.h"

#include <cstdint>
#include <cstdio>
#include <random>
#include <strings.h>

namespace plenk {

std::string GetItemDestinationPath(const DownloadItem& item)
{
    switch (item.kind) {
        case kAudioItem:
        case kVideoItem:
            return item.destination_path;
        case kImageItem:
        case kDocumentItem:
            return item.destination_folder;
        default:
            return {};
    }
}

std::string DownloadedFileName(const std::string& temporaryPath)
{
    auto underscore = temporaryPath.rfind('_');
    if (underscore == std::string::npos) return temporaryPath;
    // An underscore in a folder name, or as the first character of the file name, is no suffix:
    // "/t/clip.mov_17" gives "/t/clip.mov", but "/a_b/clip.mov" stays as it is.
    auto slash = temporaryPath.rfind('/');
    if (slash != std::string::npos && underscore <= slash + 1) return temporaryPath;
    return temporaryPath.substr(0, underscore);
}

bool IsEncryptedDelivery(const std::string& path)
{
    auto at = path.find(".plenk");
    return at != std::string::npos && at > 0;
}

std::string DecryptedAlongPath(const DownloadItem& item)
{
    // The suffix is cut for the test only. "/t/a.mp4.plenk_5" with extension ".mp4" gives
    // "/t/a.mp4.plenk_5.plain.mp4", beside the encrypted file.
    if (item.temporary_path.empty() || !IsEncryptedDelivery(DownloadedFileName(item.temporary_path))) return {};
    return item.temporary_path + ".plain" + item.extension;
}

int VerifyFileMd5(const std::string& path, const std::string& expected, std::string& calculated)
{
    if (!platform::Md5HexOfFile(path, calculated)) {
        calculated.clear();
        return 0;
    }
    // Hex digits match in either case. An unreadable file gives the same 0 as a mismatch, but with
    // `calculated` empty.
    return calculated.size() == expected.size() && strcasecmp(calculated.c_str(), expected.c_str()) == 0 ? 1 : 0;
}

int VerifyDeliveryMd5(const DownloadItem& item, const std::string& path, std::string& calculated)
{
    // A digest already noted in the item is compared as it is, and the file is not read again.
    if (item.received_md5.empty()) return VerifyFileMd5(path, item.CRCCheck, calculated);
    calculated = item.received_md5;
    return calculated.size() == item.CRCCheck.size() && strcasecmp(calculated.c_str(), item.CRCCheck.c_str()) == 0 ? 1
                                                                                                                   : 0;
}

bool PlaceDurably(const std::string& working, const std::string& placed, const std::function<void()>& beforeCopy)
{
    // The contents are synced before the move, so the final name does not appear ahead of bytes
    // that a power loss could still take.
    if (!platform::SyncFile(working) || !MoveFileWithPathLimit(working, placed, beforeCopy)) return false;
    // The folder's entry too: the placement is noted as done only once it is on disk.
    platform::SyncFolderOf(placed);
    return true;
}

std::string VideoDeliveryXmlName(int xmlFormat, const std::string& videoPath)
{
    // For "/v/a.mp4", format 0 gives "/v/a.xml" and any other "/v/a.mp4.xml".
    return (xmlFormat == 0 ? WithoutExtension(videoPath) : videoPath) + ".xml";
}

std::string CartChunkStamp(std::time_t now)
{
    std::tm local{};
    localtime_r(&now, &local);
    std::minstd_rand random(static_cast<unsigned>(local.tm_sec + local.tm_min));
    char text[64];
    std::snprintf(text, sizeof text, "%.4d%.2d%.2d,%.2d%.2d%.2d,%.d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(random() % 32768));
    return text;
}

namespace {

// One line of the balloon, counted in characters (UTF-8), not bytes.
std::string BalloonLine(const std::string& text)
{
    std::size_t characters = 0, cut = text.size();
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Bytes of the form 10xxxxxx continue a character and are not counted, so the cut never
        // falls inside one.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        if (characters == 17) cut = i;
        ++characters;
    }
    // Up to 20 characters stay whole; from 21 on, the first 17 and three dots make 20 again.
    return characters >= 21 ? text.substr(0, cut) + "...\n" : text + "\n";
}

}  // namespace

std::string DownloadCompleteBalloonText(const std::string& title, const std::string& artist)
{
    return "Download Compete:\n" + BalloonLine(title) + BalloonLine(artist);
}

std::string WarningBalloonText(const std::string& heading, const std::string& title, const std::string& text)
{
    return heading + "\n" + BalloonLine(title) + text;
}

int WatermarkBarValue(int step, int progress, int percent)
{
    // The percentage is scaled to the step's share and added to the start: step 33, progress 10
    // and percent 50 give 26.5, cut to 26.
    return static_cast<int>(step / 100.0 * static_cast<std::int16_t>(percent) + progress);
}

}  // namespace plenk
