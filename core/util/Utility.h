#pragma once
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

// Small file, folder and text functions used by windows all over the program.
// None of them keeps state, shows a message or writes a log line.
namespace plenk {

// A new GUID as 36 upper-case hex characters in 8-4-4-4-12 groups; empty on failure.
std::string CreateGuidText();

// Control characters (line breaks included) written as "\n", "\r", "\t" or
// "\xNN", so text from the network fills one line of a log.
std::string EscapeControls(const std::string& text);

// File size in bytes; 0 when the file cannot be examined.
std::int64_t GetFileSize64(const std::string& path);

// File size of an opened file; throws std::system_error when it cannot be opened.
std::int64_t GetFileLength(const std::string& path);

// "%d KB" of the size / 1024, with "," before the last three digits from 1,000 to 999,999.
std::string FormatFileSizeKB(const std::string& path);
std::string FormatSizeKB(std::int64_t bytes);

// "00:05", " 1:05", "10:00", "62:05".
std::string FormatDuration(int seconds);

// True when the folder's volume has strictly more than `requiredBytes` free;
// otherwise false with `message` set (left alone when free space is unknown).
bool CheckDiskSpace(std::int64_t requiredBytes, const std::string& folder, std::string& message);

// Punctuation replaced by "plenk" + decimal code ("!" -> "plenk33").
std::string EncodeSpecialCharacters(const std::string& text);

// How a text goes into XML that the programs build.
enum class XmlTextForm {
    Content,        // element content: & < > as entities
    QuotedContent,  // element content or attribute value: & < > " ' as entities
    CData,          // inside <![CDATA[...]]>: each "]]>" split across two sections
};

// The text made safe for one form: characters XML 1.0 does not allow (and
// bytes that are not UTF-8) are dropped, the form's markup is escaped.
// A text with none of those is returned byte for byte.
std::string EscapeXml(const std::string& text, XmlTextForm form);

// Text escaped for an XML element: & < > " ' (EscapeXml, QuotedContent).
std::string EscapeXmlText(const std::string& text);

// "&lt;" "&gt;" "&quot;" "&apos;" then "&amp;" turned back into characters,
// each over the whole text, "&amp;" last (so "&amp;lt;" gives "&lt;").
std::string UnescapeXmlText(const std::string& text);

// The nine characters " \ / : * ? < > | become "_" in place; the length stays.
void SanitizeFileName(std::string& text);

// The path without the extension of its last component (from its last "."
// on, a leading dot of a hidden name excepted): "a/clip.mpeg" gives "a/clip".
std::string WithoutExtension(const std::string& path);

// Every "." removed, then the blanks at the end.
std::string RemoveDotsAndCut(const std::string& text);

// Moves a file, replacing the target atomically (also across file systems:
// copied to a temp file beside the target, flushed, renamed, then the
// source removed). A file name over 255 bytes is cut as `CutToPathLimit`
// cuts it. The target is never removed before the new one is complete.
// `beforeCopy`, when given, runs once a rename has proved impossible, before the copy begins.
bool MoveFileWithPathLimit(const std::string& source, const std::string& target,
                           const std::function<void()>& beforeCopy = {});

// The path that `MoveFileWithPathLimit` writes for `target`: the same path
// unless its file name is over 255 bytes, which is then cut at a whole
// UTF-8 character with its extension kept (`FitFileName`). Paths from
// `MakeUniqueFileName` are never cut again.
std::string CutToPathLimit(const std::string& target);

// Copies a file through a temp file beside the target (flushed, then
// renamed), keeping its mode: the target is the old file or the whole copy.
bool CopyFileWhole(const std::string& source, const std::string& target);  // false: errno tells why

// False with errno set when the file stays; ENOENT only when nothing had the name.
bool DeleteFileByName(const std::string& path);

// An existing directory the user may enter (search permission): what a change
// of the working directory into it would accept, without changing it.
bool IsEnterableFolder(const std::string& path);

// Removes the plain files of the folder `below` of the home ("data/tmp/",
// "" for the home itself); subfolders stay, and so do the files whose paths
// (home + "/" + below + name) `keep` lists. Where a link leads the folder
// elsewhere (IsReachedWithoutLink), only the files named as the program
// names its temporary files go (IsTempLeftoverName), and in data/tmp those
// named as it names its downloads (IsDownloadWorkName); the others stay,
// named in one log line. A link in the folder is never followed, and stays unless
// its name is of that form (the program makes no links; the links kept are
// named in one line too). Nothing without a resolved home folder. Each file
// removed, and each that stays because it cannot be removed, is logged (that
// one once per file and start: StaysSaid.h).
void DeleteFolderFiles(const std::string& homeFolder, const std::string& below,
                       const std::vector<std::string>& keep = {});

// Removes the daily logs "YYYY-MM-DD.log" in <home>/data/logs that are older
// than `daysToKeep` days before `now`; other names are left alone. Where a
// link leads data/logs elsewhere, a .log file not named so exactly stays,
// named in one log line. Nothing without a resolved home folder
// (`IsResolvedHomeFolder`).
void DeleteOldLogFiles(const std::string& homeFolder, int daysToKeep, std::time_t now = std::time(nullptr));

// The browser program: the cache when not empty, else the registry's
// "http\shell\open\command" command cut to its program, else "xdg-open".
std::string GetDefaultBrowserPath(std::string& cache);

// Picks the program out of a browser command line as the registry holds it.
std::string BrowserProgramFromCommand(const std::string& command);

// Starts the browser on the online help for uploads (address from ConnectionSettings).
void OpenUploadHelpPage();

}  // namespace plenk
