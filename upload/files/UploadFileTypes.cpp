/*
 * Sorts files into upload kinds by extension: SplitFileName yields it in lower case, as
 * KindOfExtension needs, since its search of the pattern lists is case-sensitive.
 */
#include "upload/files/UploadFileTypes.h"

#include "platform/fs/PathNames.h"

#include <algorithm>
#include <cctype>

namespace plenk {

std::string AllSupportedPatterns()
{
    return std::string(kAudioPatterns) + kVideoPatterns + kImagePatterns + kDocumentPatterns;
}

UploadFileKind KindOfExtension(const std::string& extension)
{
    // Only a plain extension can match: "wav;*.mp3" must not read as a list.
    if (extension.empty() ||
        !std::all_of(extension.begin(), extension.end(), [](unsigned char c) { return std::isalnum(c) != 0; }))
        return UploadFileKind::Unsupported;
    // The point and the semicolon pin both ends: "ai" is looked up as "*.ai;" and so does not
    // match inside "*.aiff;".
    const std::string pattern = "*." + extension + ";";
    const auto holds = [&](const char* list) { return std::string(list).find(pattern) != std::string::npos; };
    if (holds(kImagePatterns)) return UploadFileKind::Image;
    if (holds(kDocumentPatterns)) return UploadFileKind::Document;
    if (holds(kVideoPatterns)) return UploadFileKind::Video;
    if (holds(kAudioPatterns)) return UploadFileKind::Audio;
    return UploadFileKind::Unsupported;
}

FileNameParts SplitFileName(const std::string& path)
{
    const std::string base = platform::NameAfterLastSlash(path);
    const std::size_t dot = base.rfind('.');
    // A leading point belongs to the name, so ".mp3" has no extension. Otherwise the last point
    // decides: "mix.v2.WAV" gives "mix.v2" and "wav".
    if (dot == std::string::npos || dot == 0) return {base, ""};
    std::string extension = base.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return {base.substr(0, dot), extension};
}

}  // namespace plenk
