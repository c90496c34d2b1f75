#pragma once
#include <cstdint>
#include <string>

namespace plenk {

// The properties of a video file and of its audio, read through libmediainfo.
// Numbers stay 0 and texts empty where nothing could be read.
struct VideoFileProperties {
    std::string durationText;  // "hh:mm:ss" ("01:02:05" for 3725 s)
    std::int32_t bitRate = 0;  // video bit rate in kb/s
    std::int32_t width = 0;
    std::int32_t widthOriginal = 0;
    std::int32_t height = 0;
    std::int32_t heightOriginal = 0;
    std::string displayAspectRatio;  // "16:9"
    double frameRate = 0;
    std::string frameRateText;  // "29.97", "25.00" ...
    std::string language;
    std::string codecId;
    std::string bitRateMode;
    std::string scanType;
    std::string scanOrder;
    std::string dropFrame;  // "drop_frame_flag=0", "drop_frame_flag=1" or empty
    std::int32_t durationMs = 0;
    std::int32_t durationSeconds = 0;
    std::int32_t seconds = 0;
    std::int32_t minutes = 0;  // whole minutes
    std::int32_t hours = 0;
    std::int32_t audioChannels = 0;  // over all audio streams
    std::int32_t audioSamplingRate = 0;
    std::int32_t audioBitDepth = 0;
    std::string audioFormat;
};

struct ImageFileProperties {
    std::int32_t height = 0;
    std::int32_t width = 0;
    std::int32_t resolution = 0;  // bits per pixel
    std::string title;
};

VideoFileProperties GetVideoFileProperties(const std::string& path);
ImageFileProperties GetImageFileProperties(const std::string& path);
// The document's title (text stream 0), empty when there is none.
std::string GetDocumentFileProperties(const std::string& path);

// The frame rate and its text from MediaInfo's "FrameRate" value: the five
// broadcast rates match within 0.01 (23.976 gives "23.97"), any other rate is
// written "%2.2f"; no number gives 0 and "0.00".
void SetFrameRate(const std::string& frameRateValue, VideoFileProperties& properties);

// The drop-frame mark found after the start of a "Delay_Original_Source" text.
std::string DropFrameMark(const std::string& delayOriginalSource);

}  // namespace plenk
