/*
 * Gathers small helpers that keep no state between calls: sizes and durations as text, escaping
 * for logs and XML, file names, copying and moving, clean-up of the program's folders, and the
 * help page in the browser. A move tries rename and falls back on CopyFileWhole, which builds the
 * copy beside the target before it takes the target's name. The two clean-ups share their guards:
 * a resolved home folder, and a stricter choice by name where a link leads elsewhere. Failures
 * come back as results, except from GetFileLength, which throws.
 */
#include "core/util/Utility.h"

#include "core/log/Log.h"
#include "core/settings/ConnectionSettings.h"
#include "core/settings/Folders.h"
#include "core/util/DownloadWorkNames.h"
#include "core/util/StaysSaid.h"
#include "core/util/UniqueFileName.h"
#include "core/util/XmlEntities.h"
#include "platform/fs/AtomicFile.h"
#include "platform/fs/FileIo.h"
#include "platform/fs/FolderEntries.h"
#include "platform/fs/OwnFolder.h"
#include "platform/fs/TempFile.h"
#include "platform/process/Spawn.h"
#include "platform/registry/Registry.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <system_error>
#include <unistd.h>
#include <uuid/uuid.h>

namespace plenk {

// Gives 32 hex digits and 4 dashes, or an empty text when a thousand draws all came out short.
std::string CreateGuidText()
{
    // Without zero padding a part that begins with a 0 digit comes out short:
    // draw again until the text has its full 36 characters.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        uuid_t id;
        uuid_generate_random(id);
        // id[0] becomes the top byte: 12 34 AB CD gives 1234ABCD. Widening to unsigned first keeps
        // a byte of 0x80 or more from being shifted into a sign bit.
        unsigned data1 = (unsigned(id[0]) << 24) | (unsigned(id[1]) << 16) | (unsigned(id[2]) << 8) | id[3];
        unsigned data2 = (unsigned(id[4]) << 8) | id[5];
        unsigned data3 = (unsigned(id[6]) << 8) | id[7];
        char buf[64];
        std::snprintf(buf, sizeof buf, "%X-%X-%X-%X%X-%X%X%X%X%X%X", data1, data2, data3, id[8], id[9], id[10], id[11],
                      id[12], id[13], id[14], id[15]);
        std::string text(buf);
        // The version and variant digits are never 0, which leaves nine parts that can begin with
        // one: about (15/16)^9, or 56 draws in 100, pass.
        if (text.size() == 36) return text;
    }
    return {};
}

// A missing file and an empty one both give 0; GetFileLength tells them apart.
std::int64_t GetFileSize64(const std::string& path)
{
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return 0;
    return static_cast<std::int64_t>(st.st_size);
}

// Opens the file rather than only asking for its size, so one that cannot be read throws
// std::system_error and never passes as empty.
std::int64_t GetFileLength(const std::string& path)
{
    struct stat st {};
    const int fd = platform::OpenRegularFile(path, O_RDONLY, st);
    if (fd < 0) {
        // Saved first, because building the message may change errno.
        const int error = errno;
        throw std::system_error(error, std::generic_category(),
                                "cannot open " + path + ": " + platform::WhyNotOpened(path, error));
    }
    close(fd);
    return static_cast<std::int64_t>(st.st_size);
}

std::string FormatSizeKB(std::int64_t bytes)
{
    // Rounds down: 1023 bytes are "0 KB", and 1234567 bytes are 1205, written "1,205 KB".
    std::int64_t kb = bytes / 1024;
    std::string digits = std::to_string(kb);
    if (kb >= 1000 && kb <= 999999) digits.insert(digits.size() - 3, ",");
    return digits + " KB";
}

std::string FormatFileSizeKB(const std::string& path) { return FormatSizeKB(GetFileLength(path)); }

// Minutes are not folded into hours: 59 gives "00:59", 75 gives " 1:15" with a leading blank, and
// 3600 gives "60:00".
std::string FormatDuration(int seconds)
{
    char buf[32];
    if (seconds < 60)
        std::snprintf(buf, sizeof buf, "00:%.2d", seconds);
    else
        std::snprintf(buf, sizeof buf, "%2d:%.2d", seconds / 60, seconds % 60);
    return buf;
}

// The free space must exceed the need; an equal amount is refused. When the folder's volume cannot
// be queried the result is false as well, but `message` stays as the caller passed it.
bool CheckDiskSpace(std::int64_t requiredBytes, const std::string& folder, std::string& message)
{
    struct statvfs vfs {};
    if (statvfs(folder.c_str(), &vfs) != 0) return false;
    // f_bavail counts in units of f_frsize, not of f_bsize. Both are widened before the product,
    // so it is formed in 64 bits.
    auto freeBytes = static_cast<std::int64_t>(vfs.f_bavail) * static_cast<std::int64_t>(vfs.f_frsize);
    if (freeBytes > requiredBytes) return true;
    message = "The drive(" + folder + ") is out of space.\n\nRequired: " + std::to_string(requiredBytes / 1024) +
              " KB\nAvailable: " + std::to_string(freeBytes / 1024) + " KB";
    return false;
}

// Keeps a text on one line by spelling control characters out: 0x1B becomes "\x1B". A backslash
// already in the text is not doubled, so the result cannot be turned back with certainty.
std::string EscapeControls(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    // Taken as unsigned: where char is signed, UTF-8 bytes from 0x80 up would be negative, fall
    // below 0x20 and be spelled out too.
    for (unsigned char c : text) {
        if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\t')
            out += "\\t";
        else if (c < 0x20 || c == 0x7f) {
            char code[8];
            std::snprintf(code, sizeof code, "\\x%02X", c);
            out += code;
        } else
            out += static_cast<char>(c);
    }
    return out;
}

// Puts "plenk" and the decimal byte value in place of each listed character: "a.b" becomes
// "aplenk46b". Characters outside the list, the bytes of UTF-8 letters among them, pass unchanged.
std::string EncodeSpecialCharacters(const std::string& text)
{
    static const std::string kCoded = "!\"#$%&'()*,-./:;<>=?@[\\]^`{|}~";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (kCoded.find(c) != std::string::npos)
            out += "plenk" + std::to_string(static_cast<unsigned char>(c));
        else
            out += c;
    }
    return out;
}

namespace {

// Length of the UTF-8 sequence at `i` when it encodes a character XML 1.0
// allows (#x9 #xA #xD, #x20-#xD7FF, #xE000-#xFFFD, #x10000-#x10FFFF), else 0.
size_t XmlCharLength(const std::string& text, size_t i)
{
    // Reading past the end gives 0, which is no continuation byte, so a sequence cut off by the
    // end of the text is refused by the loop below.
    const auto byte = [&](size_t k) { return k < text.size() ? static_cast<unsigned char>(text[k]) : 0u; };
    const unsigned lead = byte(i);
    if (lead < 0x80) return (lead >= 0x20 || lead == '\t' || lead == '\n' || lead == '\r') ? 1 : 0;
    size_t length;
    unsigned code, low = 0x80, high = 0xBF;  // bounds of the second byte
    // 0xC0 and 0xC1 could only begin overlong forms of ASCII; they end in the last branch, as does
    // a stray continuation byte.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, code = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;   // no overlong forms
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, code = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
        return 0;
    }
    for (size_t k = 1; k < length; ++k) {
        const unsigned next = byte(i + k);
        if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF)) return 0;
        code = (code << 6) | (next & 0x3F);
    }
    // These two pass the byte checks and show only in the finished code: EF BF BE adds up through
    // 0xF and 0x3FF to 0xFFFE.
    return (code == 0xFFFE || code == 0xFFFF) ? 0 : length;
}

// Null means that the character is written as it is. A CDATA section knows no entities, so there
// everything is; quotes are replaced for QuotedContent alone.
const char* XmlEntity(char c, XmlTextForm form)
{
    if (form == XmlTextForm::CData) return nullptr;
    switch (c) {
        case '&':
            return "&amp;";
        case '<':
            return "&lt;";
        case '>':
            return "&gt;";
        case '"':
            return form == XmlTextForm::QuotedContent ? "&quot;" : nullptr;
        case '\'':
            return form == XmlTextForm::QuotedContent ? "&apos;" : nullptr;
        default:
            return nullptr;
    }
}

}  // namespace

// Cleans and escapes in one pass. A refused byte is dropped singly and reading resumes at the next
// one, so the bytes 41 C3 42 give "AB" and the letter after the broken sequence is not lost.
std::string EscapeXml(const std::string& text, XmlTextForm form)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const size_t length = XmlCharLength(text, i);
        if (length == 0) {
            ++i;  // dropped
        } else if (const char* entity = XmlEntity(text[i], form)) {
            out += entity;
            ++i;
        } else {
            out.append(text, i, length);
            i += length;
        }
    }
    // "a]]>b" becomes "a]]]]><![CDATA[>b". The inserted text is 15 bytes long and holds a "]]>" of
    // its own, so the search must resume behind it or it would never end.
    if (form == XmlTextForm::CData) {
        // Dropping can join a "]]>", so the split runs on the cleaned text.
        for (size_t at = out.find("]]>"); at != std::string::npos; at = out.find("]]>", at + 15))
            out.replace(at, 3, "]]]]><![CDATA[>");
    }
    return out;
}

std::string EscapeXmlText(const std::string& text) { return EscapeXml(text, XmlTextForm::QuotedContent); }

std::string UnescapeXmlText(const std::string& text) { return DecodeXmlEntities(text, kAllXmlEntities); }

// Meant for a name without folders, since "/" is replaced too. One byte takes the place of one
// byte, so the length stays the same.
void SanitizeFileName(std::string& text)
{
    for (char& c : text)
        if (std::string_view("\"\\/:*?<>|").find(c) != std::string_view::npos) c = '_';
}

// Drops the last extension only: "/x/a.tar.gz" gives "/x/a.tar". A dot that begins the name, as in
// "/x/.rc", or stands in a folder's name cuts nothing.
std::string WithoutExtension(const std::string& path)
{
    auto slash = path.rfind('/');
    size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    auto dot = path.rfind('.');
    if (dot == std::string::npos || dot <= nameStart) return path;
    return path.substr(0, dot);
}

std::string RemoveDotsAndCut(const std::string& text)
{
    std::string out;
    for (char c : text)
        if (c != '.') out += c;
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// Shortens the file name alone; the folders before it count for nothing here and stay as they are.
std::string CutToPathLimit(const std::string& target) { return FitFileName(target); }

namespace {

// The source goes only once the copy is complete. ENOENT counts as success, for the source is then
// gone already; after another unlink error the result is false although the target is in place.
bool CopyAcross(const std::string& source, const std::string& target)
{
    return CopyFileWhole(source, target) && (unlink(source.c_str()) == 0 || errno == ENOENT);
}

}  // namespace

// Until the final rename the target keeps its old content, or stays absent. The temporary file
// lies beside it because rename cannot cross file systems.
bool CopyFileWhole(const std::string& source, const std::string& target)
{
    platform::InputFile in(source);
    struct stat st {};
    if (in.fd() < 0 || fstat(in.fd(), &st) != 0) return false;
    // The temporary name the start-up sweep knows, should this copy be killed.
    std::string temp;
    int fd = platform::CreateTempBeside(target, temp);
    if (fd < 0) return false;
    platform::PartialOutput out(temp, fd);  // removed unless it took the target's place
    // Set before the rename, so the target does not appear with the temporary file's own mode.
    fchmod(fd, st.st_mode & 07777);
    // The order matters: the data is flushed before the rename gives it the target's name, so a
    // crash cannot leave that name on a half-written copy. Closing is checked because some file
    // systems report a failed write only then.
    if (!platform::CopyFileData(in.fd(), fd, st.st_size) || fsync(fd) != 0 || !out.Close() ||
        rename(temp.c_str(), target.c_str()) != 0)
        return false;
    out.keep();
    return true;
}

// The target's name is shortened first, so the file may end up under another name than the one
// passed in. `beforeCopy` may be empty; it runs only when a copy is needed, before it begins.
bool MoveFileWithPathLimit(const std::string& source, const std::string& target,
                           const std::function<void()>& beforeCopy)
{
    std::string cut = CutToPathLimit(target);
    if (rename(source.c_str(), cut.c_str()) == 0) return true;
    // Only a target on another file system is worth a copy; other errors are left in errno for the
    // caller.
    if (errno != EXDEV) return false;
    if (beforeCopy) beforeCopy();
    return CopyAcross(source, cut);
}

// The error number goes into errno, so after a false result the caller can read the cause there;
// success sets it to 0.
bool DeleteFileByName(const std::string& path)
{
    errno = platform::UnlinkEntry(path);
    return errno == 0;
}

// Execute permission on a folder is the right to pass through it and says nothing about listing or
// writing. A link to a folder counts, because stat follows it.
bool IsEnterableFolder(const std::string& path)
{
    struct stat st {};
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

namespace {

// "YYYY-MM-DD.log", as the logger names a day's file.
bool IsDayLogName(const std::string& name)
{
    // Ten characters of date and four of ".log"; the length is tested first because the fixed
    // positions rely on it.
    if (name.size() != 14 || !name.ends_with(".log") || name[4] != '-' || name[7] != '-') return false;
    for (std::size_t at : {0, 1, 2, 3, 5, 6, 8, 9})
        if (!std::isdigit(static_cast<unsigned char>(name[at]))) return false;
    return true;
}

// One line for the entries a clean-up kept in `folder`, and why.
void SayKept(const std::string& folder, std::vector<std::string> kept, const std::string& why)
{
    if (kept.empty()) return;
    // Sorted, so the same entries give the same line whatever order the folder was read in.
    std::sort(kept.begin(), kept.end());
    constexpr std::size_t kNamed = 10;
    std::string names;
    for (std::size_t n = 0; n < kept.size() && n < kNamed; ++n) names += (n ? ", " : "") + kept[n];
    // Twelve entries give ten names and "and 2 more".
    if (kept.size() > kNamed) names += " and " + std::to_string(kept.size() - kNamed) + " more";
    WriteLogInfo("PLENK Manager: Kept " + names + " in " + folder + ": " + why, PLENK_LOCATION("Utility"));
}

constexpr const char* kLinkLeadsThere = "a link leads there from the home folder, and ";

// data/tmp, however spelt: the one folder the downloads are written to.
bool IsDownloadsFolder(const std::string& below)
{
    // "data//tmp/" and "data/./tmp" both come to "data/tmp". Only the text is looked at; links are
    // the caller's concern.
    std::string folder = std::filesystem::path(below).lexically_normal().string();
    while (!folder.empty() && folder.back() == '/') folder.pop_back();
    return folder == "data/tmp";
}

}  // namespace

// Empties one folder of the installation without entering its subfolders. On a path free of links
// every file not in `keep` is tried, whatever its name. Behind a link, or where the entry is
// itself a link, only names that programsName accepts are removed, and the rest go into one line
// by SayKept.
void DeleteFolderFiles(const std::string& homeFolder, const std::string& below, const std::vector<std::string>& keep)
{
    // Never below "/" or the working folder.
    if (!IsResolvedHomeFolder(homeFolder)) return;
    // Ends in a slash so that names can be appended; an empty `below` means the home folder
    // itself.
    const std::string folder = homeFolder + "/" + below + (below.empty() || below.ends_with('/') ? "" : "/");
    // Where a link leads the folder elsewhere, what it holds may be anybody's.
    const bool own = platform::IsReachedWithoutLink(homeFolder, below);
    const bool downloads = IsDownloadsFolder(below);
    const auto programsName = [downloads](const std::string& name) {
        return platform::IsTempLeftoverName(name) || (downloads && IsDownloadWorkName(name));
    };
    std::vector<std::string> kept;
    for (const std::string& name : platform::FolderEntryNames(folder)) {
        std::string path = folder + name;
        // Compared as text: an entry of `keep` must be spelled like folder plus name, or it
        // protects nothing.
        if (std::find(keep.begin(), keep.end(), path) != keep.end()) continue;
        struct stat st {};
        // lstat judges the entry itself, so a link to a folder is not skipped as a folder but
        // meets the rule for links below.
        if (lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
        // The program makes no links: one there is somebody's (a user's
        // data/tmp/copy on another disk), whatever the folder.
        if ((!own || S_ISLNK(st.st_mode)) && !programsName(name)) {
            kept.push_back(name);
            continue;
        }
        // ENOENT is passed over in silence below: the file vanished after the listing, and nothing
        // is left to remove.
        const int error = platform::UnlinkEntry(path);
        if (error == 0)
            WriteLogInfo("PLENK Manager: Removed " + path + " from the program's temporary folder",
                         PLENK_LOCATION("Utility"));
        else if (error != ENOENT && FirstSayingThatItStays(path))
            WriteLogError("PLENK Manager: Unable to remove " + path + ": " + std::strerror(error) +
                              "; it stays in the program's temporary folder",
                          PLENK_LOCATION("Utility"));
    }
    SayKept(folder, kept,
            own ? "the program makes no links there"
                : std::string(kLinkLeadsThere) +
                      (downloads ? "only files named as the program names its temporary files and downloads "
                                   "are removed there"
                                 : "only files named as the program names its temporary files are removed there"));
}

// Goes by the date in a log's name, not by the file's time, so a log that was copied or touched
// ages the same. Names without a usable date are left alone.
void DeleteOldLogFiles(const std::string& homeFolder, int daysToKeep, std::time_t now)
{
    if (!IsResolvedHomeFolder(homeFolder)) return;  // never the logs of "/data/logs" or of the working folder
    std::string folder = homeFolder + "/data/logs/";
    const bool own = platform::IsReachedWithoutLink(homeFolder, "data/logs");
    std::vector<std::string> kept;
    for (const std::string& name : platform::FolderEntryNames(folder)) {
        if (name.size() < 4 || name.compare(name.size() - 4, 4, ".log") != 0) continue;
        std::string path = folder + name;
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
        if (!own && !IsDayLogName(name)) {
            kept.push_back(name);
            continue;
        }

        // In "YYYY-MM-DD.log" the dashes stand at 4 and 7, so the month is read from 5 and the day
        // from 8.
        auto firstDash = name.find('-');
        auto lastDash = name.rfind('-');
        if (firstDash == std::string::npos) continue;
        int year = std::atoi(name.substr(0, 4).c_str());
        int month = std::atoi(name.substr(firstDash + 1, 2).c_str());
        int day = std::atoi(name.substr(lastDash + 1, 2).c_str());
        // atoi gives 0 for text that is no number, which these ranges refuse.
        if (year < 1900 || month < 1 || month > 12 || day < 1 || day > 31) continue;

        std::tm midnight{};
        midnight.tm_year = year - 1900;
        midnight.tm_mon = month - 1;
        midnight.tm_mday = day;
        midnight.tm_isdst = -1;
        std::time_t fileDay = std::mktime(&midnight);
        // A log's age runs from its local midnight. With 7 days to keep and now at noon on the
        // 20th, the bound is noon on the 13th: the log of the 13th goes, that of the 14th stays.
        if (fileDay != -1 && fileDay < now - static_cast<std::time_t>(daysToKeep) * 86400) unlink(path.c_str());
    }
    SayKept(folder, kept, std::string(kLinkLeadsThere) + "only the day logs (\"YYYY-MM-DD.log\") are removed there");
}

// Takes the program out of a registered open command, which may carry quotes and arguments;
// without a command it falls back on xdg-open.
std::string BrowserProgramFromCommand(const std::string& command)
{
    if (command.empty()) return "xdg-open";
    auto first = command.find('"');
    auto last = command.rfind('"');
    if (first == std::string::npos || last == std::string::npos) {
        auto slash = command.find_last_of("\\/");
        if (slash != std::string::npos && slash > 0) {
            // Searched from the last slash on, so blanks in folder names survive: "/opt/my
            // apps/web %u" gives "/opt/my apps/web".
            auto blank = command.find(' ', slash);
            if (blank != std::string::npos) return command.substr(0, blank);
        }
        return command;
    }
    // A lone quote encloses nothing, so the command is returned whole.
    if (first == last) return command;

    std::string lower = command;
    // Lowered byte by byte, which keeps the length, so a position found in `lower` also holds in
    // `command`.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    auto known = [&](const char* name) {
        auto at = lower.find(name);
        return at != std::string::npos && at > 0;
    };
    if (known("chrome") || known("firefox")) {
        // The program ends with its ".exe", or (a Linux path) at its closing quote.
        auto exe = lower.find(".exe");
        // exe + 4 keeps the ".exe" itself. Without one, "/opt/firefox/firefox" "%u", each part in
        // quotes, ends at the second quote and gives /opt/firefox/firefox.
        auto end = exe != std::string::npos ? exe + 4 : command.find('"', first + 1);
        std::string kept = command.substr(first + 1, end - first - 1);
        return kept.empty() ? "xdg-open" : kept;
    }
    return command.substr(first + 1, last - first - 1);
}

// `cache` belongs to the caller: once filled it is returned without reading the registry, so a
// later change of browser shows only with an empty one. The machine's entry is asked before the
// user's.
std::string GetDefaultBrowserPath(std::string& cache)
{
    if (!cache.empty()) return cache;
    auto command = platform::ReadRegistryDefaultValue(platform::RegistryHive::Machine, "http\\shell\\open\\command");
    if (!command)
        command = platform::ReadRegistryDefaultValue(platform::RegistryHive::User, "http\\shell\\open\\command");
    cache = BrowserProgramFromCommand(command.value_or(""));
    return cache;
}

// The cache lives for this call alone, so each opening looks the browser up again.
void OpenUploadHelpPage()
{
    ConnectionSettings connection = GetConnectionSettings();
    std::string address = connection.protocol + "://" + connection.host + ":" + connection.port + connection.web_root +
                          "dotnet/views/Help/Upload/getting_started.aspx";
    std::string cache;
    platform::SpawnDetached({GetDefaultBrowserPath(cache), address});
}

}  // namespace plenk
