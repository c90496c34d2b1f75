/*
 * Turns paths into rows for the transcoder's list and decides for each one whether it can be
 * taken. A path is split into folder, name and extension, its format is checked against a fixed
 * set, and its size is then compared with the free space where the output will go. The volume is
 * looked up once per call and shared by all paths of that call.
 */
#include "tools/transcoder/logic/TranscodeFileListing.h"

#include "core/log/Log.h"
#include "core/util/Utility.h"
#include "platform/fs/PathNames.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <exception>

namespace plenk {
namespace {

// Splits at the last slash and the last dot: "/media/Clip.one.wav" gives folder "/media/", name
// "Clip.one", extension ".wav" and format "WAV". A path without a slash has an empty folder.
TranscodeFileRow SplitPath(const std::string& path)
{
    TranscodeFileRow row;
    const auto slash = path.rfind('/');
    row.folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    std::string file = platform::NameAfterLastSlash(path);
    const auto dot = file.rfind('.');
    // A dot in first place starts a hidden file's name and is no extension: ".wav" stays the name
    // and the format stays empty.
    if (dot != std::string::npos && dot > 0) {
        row.extension = file.substr(dot);
        file.erase(dot);
    }
    row.name = file;
    row.format = row.extension.empty() ? std::string() : row.extension.substr(1);
    std::transform(row.format.begin(), row.format.end(), row.format.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return row;
}

// The volume is the target folder's, found through its nearest existing folder.
std::string ExistingFolder(std::string folder)
{
    std::error_code error;
    std::filesystem::path path(folder);
    while (!path.empty() && !std::filesystem::is_directory(path, error)) {
        // The root is its own parent, so without this the loop would never end.
        if (path == path.parent_path()) break;
        path = path.parent_path();
    }
    // An empty folder, or a relative one of which no part exists, ends up as the root.
    return path.empty() ? std::string("/") : path.string();
}

}  // namespace

bool IsTranscodeFormat(const std::string& extension)
{
    static const std::array<const char*, 10> kFormats{"WAV",  "MP3", "AIFF", "MP2", "MPG",
                                                      "MPEG", "MOV", "AVI",  "MP4", "MXF"};
    std::string upper = extension;
    // Takes the extension with or without its dot, so ".mp4" and "MP4" give the same answer.
    if (!upper.empty() && upper[0] == '.') upper.erase(0, 1);
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return std::find(kFormats.begin(), kFormats.end(), upper) != kFormats.end();
}

std::vector<TranscodeFileListing> ListTranscodeFiles(const std::vector<std::string>& paths,
                                                     const std::string& targetFolder)
{
    std::vector<TranscodeFileListing> listings;
    const std::string volume = ExistingFolder(targetFolder);
    for (const std::string& path : paths) {
        TranscodeFileListing listing;
        listing.row = SplitPath(path);
        if (!IsTranscodeFormat(listing.row.format)) {
            // The row is still returned, without a size, so the receiver can tell which file was
            // passed over.
            listing.outcome = TranscodeFileListing::Outcome::OtherFormat;
            listings.push_back(std::move(listing));
            continue;
        }
        try {
            const std::int64_t size = GetFileLength(path);
            listing.row.sizeText = FormatSizeKB(size);
            if (!CheckDiskSpace(size, volume, listing.message))
                listing.outcome = TranscodeFileListing::Outcome::OutOfSpace;
        } catch (const std::exception&) {
            WriteLogError("PLENK Manager: Create Release Dlg: Adding" + path + " From Files Failed!",
                          PLENK_LOCATION("DlgTranscoding"));
            // The failing path gets no listing either; the ones gathered before it are returned.
            break;
        }
        listings.push_back(std::move(listing));
    }
    return listings;
}

}  // namespace plenk
