/*
 * Builds, parses, finds and removes the staged copies, using the file name as the only record of
 * which upload a copy belongs to. AsperaStagedName joins token, asset GUID, encoded title and
 * format, and SplitStagedName takes the same form apart again, so the two must change together.
 * The folder scans trust a name only after that split and act on regular files alone.
 */
#include "upload/transfer/AsperaStaging.h"

#include "core/log/Log.h"
#include "core/util/PathSafety.h"
#include "core/util/Utility.h"
#include "platform/crypto/Base64.h"
#include "platform/fs/FolderEntries.h"
#include "upload/transfer/TransferLogLocation.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace plenk {
namespace {

// The limit of one path component in bytes; less the suffix room, 243 bytes remain for a staged
// name.
constexpr std::size_t kMaxName = 255;
// Staged names leave this much room below the name limit (the length staged
// names have always had; a resumed upload finds its files by their names).
constexpr std::size_t kTemporarySuffix = 12;

// The 6-bit value of a Base64 character of either alphabet; -1 for any other.
int Base64Value(char c)
{
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+' || c == '-') return 62;
    if (c == '/' || c == '_') return 63;
    return -1;
}

// Accepts an empty text too, so a name whose title was cut to nothing still splits.
bool IsEncodedTitle(const std::string& text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return c == '=' || Base64Value(c) >= 0; });
}

}  // namespace

bool IsAsperaGuidText(const std::string& text)
{
    // The empty test is needed because all_of is true for an empty range.
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isxdigit(static_cast<unsigned char>(c)) || c == '-';
    });
}

bool IsAsperaExtension(const std::string& text)
{
    return text.size() >= 2 && text[0] == '.' &&
           std::all_of(text.begin() + 1, text.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

std::string EncodeAsperaFileName(const std::string& title)
{
    std::string text = platform::Base64Encode(title);
    // A "/" would split the name into folders. The "_" that replaces it does no harm to the
    // separators, since SplitStagedName looks only for the first two and the title follows both.
    std::replace(text.begin(), text.end(), '+', '-');
    std::replace(text.begin(), text.end(), '/', '_');
    return text;
}

std::string DecodeAsperaFileName(const std::string& text)
{
    std::string bytes;
    // Six bits enter per character and a byte leaves once eight are held. For "TQ==", T is 19 and
    // Q is 16, so bits is 19 * 64 + 16 = 1232 with 12 held; shifting right by 4 gives 77, "M", and
    // the last 4 bits are dropped. At most 12 bits matter at a time, so older ones may run off the
    // top.
    unsigned bits = 0;
    int held = 0;
    for (char c : text) {
        if (c == '\0') break;
        const int value = Base64Value(c);
        if (value < 0) continue;
        bits = (bits << 6) | static_cast<unsigned>(value);
        held += 6;
        if (held >= 8) {
            held -= 8;
            bytes += static_cast<char>((bits >> held) & 0xFF);
        }
    }
    return bytes;
}

std::string AsperaStagingFolder(const std::string& homeFolder) { return homeFolder + "/data/tmp/upload/ASPERA/"; }

std::string AsperaStagedName(const std::string& uploadToken, const std::string& assetGuid, const std::string& title,
                             const std::string& format)
{
    // Everything but the title, measured first to see what is left. With 78 fixed bytes, 165
    // remain: 41 whole groups, so 123 title bytes become 164 characters and the name has 242. When
    // the fixed part alone fills the room the title is empty; without that test the unsigned
    // subtraction would wrap.
    const std::string fixed = uploadToken + "_" + assetGuid + "_" + "." + format;
    const std::size_t room = kMaxName - kTemporarySuffix;
    // Every 3 title bytes take 4 characters.
    const std::size_t titleBytes = fixed.size() < room ? (room - fixed.size()) / 4 * 3 : 0;
    return uploadToken + "_" + assetGuid + "_" + EncodeAsperaFileName(CutUtf8(title, titleBytes)) + "." + format;
}

std::string AsperaUploadRemotePath(const std::string& uploadToken, const std::string& assetGuid,
                                   const std::string& extension)
{
    return uploadToken + "/" + assetGuid + "/" + assetGuid + extension;
}

bool SplitStagedName(const std::string& stagedPath, StagedUpload& staged)
{
    const std::size_t slash = stagedPath.rfind('/');
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    // Searching from the start of the name keeps an underscore in a folder name from counting as a
    // separator.
    const std::size_t first = stagedPath.find('_', start);
    const std::size_t second = first == std::string::npos ? first : stagedPath.find('_', first + 1);
    const std::size_t dot = stagedPath.rfind('.');
    // The last dot is sought in the whole path, so one found in a folder name lies before the
    // second underscore and is refused here.
    if (second == std::string::npos || dot == std::string::npos || dot < second) return false;
    StagedUpload parts;
    parts.stagedPath = stagedPath;
    parts.uploadToken = stagedPath.substr(start, first - start);
    parts.assetGuid = stagedPath.substr(first + 1, second - first - 1);
    const std::string encodedTitle = stagedPath.substr(second + 1, dot - second - 1);
    parts.extension = stagedPath.substr(dot);
    if (!IsAsperaGuidText(parts.uploadToken) || !IsAsperaGuidText(parts.assetGuid) || !IsEncodedTitle(encodedTitle) ||
        !IsAsperaExtension(parts.extension))
        return false;
    parts.title = DecodeAsperaFileName(encodedTitle);
    // The caller's record is written only after all checks pass; on false it keeps what it held.
    staged = std::move(parts);
    return true;
}

std::vector<StagedUpload> FindStagedUploads(const std::string& homeFolder, std::size_t limit)
{
    std::vector<StagedUpload> found;
    const std::string folder = AsperaStagingFolder(homeFolder);
    for (const std::string& name : platform::FolderEntryNames(folder)) {
        // The limit counts accepted copies, so skipped entries do not use it up.
        if (found.size() >= limit) break;
        const std::string path = folder + name;
        struct stat st {};
        // lstat does not follow symbolic links, so a link is skipped even when it points to a
        // regular file.
        if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            WriteLogError("DlgUpload: Skipping " + path + ": not a staged file.", AsperaProgressLocation());
            continue;
        }
        StagedUpload staged;
        if (!SplitStagedName(path, staged)) {
            WriteLogError("DlgUpload: Skipping " + path + ": the name is not a staged upload's name.",
                          AsperaProgressLocation());
            continue;
        }
        staged.size = st.st_size;
        found.push_back(std::move(staged));
    }
    return found;
}

void RemoveStagedCopies(const std::string& homeFolder, const std::string& assetGuid)
{
    const std::string folder = AsperaStagingFolder(homeFolder);
    for (const std::string& name : platform::FolderEntryNames(folder)) {
        const std::string path = folder + name;
        StagedUpload staged;
        struct stat st {};
        if (!SplitStagedName(path, staged) || staged.assetGuid != assetGuid || lstat(path.c_str(), &st) != 0 ||
            !S_ISREG(st.st_mode))
            continue;
        // A copy that cannot be removed is logged and the loop goes on to the others.
        if (unlink(path.c_str()) != 0)
            WriteLogError("PLENK Upload: ASPERA: Unable to remove the staged copy " + path + ": " +
                              std::strerror(errno),
                          AsperaProgressLocation());
    }
}

bool StageCopy(const std::string& source, const std::string& stagedPath)
{
    if (CopyFileWhole(source, stagedPath)) return true;
    // Saved at once, because building the message and logging may change errno.
    const int error = errno;
    WriteLogError("PLENK Upload: ASPERA: Unable to copy " + source + " to " + stagedPath + ": " + std::strerror(error),
                  AsperaProgressLocation());
    return false;
}

}  // namespace plenk
