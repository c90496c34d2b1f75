#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The staging folder of the accelerated upload. Each file is copied to
// <home>/data/tmp/upload/ASPERA/ under a name that carries its upload token,
// its asset GUID and its title, "<token>_<asset GUID>_<title in Base64>.<FORMAT>",
// and sent from there; the copy goes once the file is committed, so copies
// left by a program that stopped mid-upload can be resumed after a log-in.
namespace plenk {

// URL-safe Base64 (RFC 4648 section 5: "-" and "_" for "+" and "/"), "="
// padding, one line: a title never adds a folder level to the name.
std::string EncodeAsperaFileName(const std::string& title);

// Decodes either alphabet. Characters outside both (blanks, line breaks, the
// "=" padding) are skipped; decoding stops at the end or at a zero byte; a
// last group of fewer than four characters gives the whole bytes it holds.
std::string DecodeAsperaFileName(const std::string& text);

// "<home>/data/tmp/upload/ASPERA/".
std::string AsperaStagingFolder(const std::string& homeFolder);

// The staged name of one file. The title is cut at a whole UTF-8 character
// so that the name, with the copy's temporary suffix, fits in 255 bytes.
std::string AsperaStagedName(const std::string& uploadToken, const std::string& assetGuid, const std::string& title,
                             const std::string& format);

// "<token>/<asset GUID>/<asset GUID><extension>" on the transfer host; the
// extension brings its dot.
std::string AsperaUploadRemotePath(const std::string& uploadToken, const std::string& assetGuid,
                                   const std::string& extension);

// An upload token or asset GUID as staged names carry it: hex digits and "-".
bool IsAsperaGuidText(const std::string& text);
// "." and letters or digits.
bool IsAsperaExtension(const std::string& text);

// One staged copy and what its name tells.
struct StagedUpload {
    std::string stagedPath;
    std::string uploadToken;
    std::string assetGuid;
    std::string title;      // decoded
    std::string extension;  // from the last ".", the dot included
    std::int64_t size = -1; // bytes when it was found
    // A file of a noted upload that was never staged has no staged path: it
    // is sent from the user's file (`source`), staged as any other.
    std::string artist;
    std::string source;
};

// Splits a staged path's name: the token before its first "_", the asset
// GUID up to the second "_", the title up to the last "." and the extension.
// Nothing when the name does not have that form (token and GUID of hex
// digits and "-" only, a Base64 title, an extension after it), so that a
// name cannot lead the remote path out of its folder.
bool SplitStagedName(const std::string& stagedPath, StagedUpload& staged);

// The staged copies of the home folder, in listing order, at most `limit`.
// Folders and names that do not split are skipped with a log line.
std::vector<StagedUpload> FindStagedUploads(const std::string& homeFolder, std::size_t limit = 100);

// Removes every staged copy of `assetGuid` (under any upload token). A
// listed file has at most one copy, and none once it was committed or aborted.
void RemoveStagedCopies(const std::string& homeFolder, const std::string& assetGuid);

// Copies `source` to `stagedPath` through a temporary file beside it, so the
// staged name only ever holds a whole copy; a failed copy (a full disk
// included) leaves nothing behind. False with a log line on failure.
bool StageCopy(const std::string& source, const std::string& stagedPath);

}  // namespace plenk
