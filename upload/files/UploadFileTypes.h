#pragma once
#include <string>

namespace plenk {

// The extensions the upload pages take, as "*.ext;" pattern lists.
inline constexpr const char* kAudioPatterns = "*.wav;*.mp3;*.aiff;*.aif;";
inline constexpr const char* kVideoPatterns = "*.mp2;*.mpg;*.mpeg;*.mov;*.avi;*.mp4;*.mxf;*.m4v;*.tifo;*.qt;";
inline constexpr const char* kImagePatterns = "*.psd;*.ai;*.jpg;*.jpeg;*.png;*.bmp;*.gif;";
inline constexpr const char* kDocumentPatterns =
    "*.pdf;*.txt;*.doc;*.docx;*.xls;*.xlsx;*.ppt;*.pptx;*.dwg;*.scc;*.cap;";

// Every supported pattern: audio, video, image and document joined.
std::string AllSupportedPatterns();

enum class UploadFileKind { Unsupported, Image, Document, Video, Audio };

// The kind by the lower-case extension (without the point): the first of the
// image, document, video and audio lists that holds it.
UploadFileKind KindOfExtension(const std::string& extension);

// The path's last component split into name (without extension) and the
// lower-case extension without its point ("" when it has none).
struct FileNameParts {
    std::string name;
    std::string extension;
};
FileNameParts SplitFileName(const std::string& path);

}  // namespace plenk
