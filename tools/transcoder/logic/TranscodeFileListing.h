#pragma once
#include <string>
#include <vector>

namespace plenk {

// A row of the transcoder's file list. folder + name + extension is the path.
struct TranscodeFileRow {
    std::string name;       // file name without folder and extension
    std::string format;     // extension without its dot, upper case ("WAV")
    std::string sizeText;   // "12,345 KB"
    std::string folder;     // ending with "/"
    std::string extension;  // with its dot, as written in the path
};

// What became of one path handed to the list.
struct TranscodeFileListing {
    enum class Outcome { Listed, OtherFormat, OutOfSpace };
    Outcome outcome = Outcome::Listed;
    TranscodeFileRow row;
    std::string message;  // the out-of-space message (empty when free space is unknown)
};

// At most this many paths per add or drop.
constexpr int kMaxPendingPaths = 100;

// True for WAV, MP3, AIFF, MP2, MPG, MPEG, MOV, AVI, MP4 and MXF (any case).
bool IsTranscodeFormat(const std::string& extension);

// Lists the paths in order: another format is passed over, a file larger
// than the free space of the target folder's volume gets the out-of-space
// message. A path that cannot be read ends the listing with a log line; the
// rest are not listed.
std::vector<TranscodeFileListing> ListTranscodeFiles(const std::vector<std::string>& paths,
                                                     const std::string& targetFolder);

}  // namespace plenk
