#pragma once
#include "upload/files/UploadFileTypes.h"
#include "upload/files/UploadPageModel.h"

#include <cstdint>
#include <optional>
#include <string>

namespace plenk {

struct AgentSettings;
struct VideoFileProperties;
class AddFilesUi;
class VideoQualityCheck;

// Everything one accepted file gives its row. Every value starts empty for
// every file, so no row carries a value of another file.
struct InspectedFile {
    std::string path;
    UploadFileKind kind = UploadFileKind::Unsupported;
    std::string display;
    std::string title;
    std::string artist;
    std::string format;         // lower-case extension ("wav")
    std::string extensionText;  // ".wav"
    std::string sizeText;       // "%d KB"
    std::string length;         // release: duration text; order: the clip length
    std::string lengthOfMessage;
    std::string language;
    std::string broadcastStandard;
    std::string definition;
    std::string videoFormat;
    std::string aspectRatio;
    std::string frameRateText;
    std::string bitDepthText;
    // MP3 tags (release rows).
    std::string album;
    std::string trackNumber;
    std::string composer;
    std::string lyricist;
    std::string publisher;
    std::string isrc;
    std::string year;
    std::string genre;
};

// What the checks need besides the file.
struct InspectionContext {
    UploadPageKind page = UploadPageKind::Release;
    const AgentSettings* settings = nullptr;
    std::string checkerFolder;  // install folder holding libQelMP3Checker.so
    AddFilesUi* ui = nullptr;
    VideoQualityCheck* videoCheck = nullptr;
};

// Runs the type, size and format checks on one file, showing each refusal's
// message (and the 30-second question) through the UI. Nothing for a refused file.
std::optional<InspectedFile> InspectFile(const std::string& path, const InspectionContext& context);

// HD for the upload checks: the original width (else the width) above 720 pixels.
bool IsHdVideo(const VideoFileProperties& video);

// The spot length of an order video: 15, 30, 45, 60, 120 or 300 by its whole seconds.
std::string ClipLength(std::int64_t seconds);

}  // namespace plenk
