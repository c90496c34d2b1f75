/*
 * Reads video, image and document properties through a MediaInfoFile that lives only for the call,
 * and returns them as plain records. A file that does not open gives the untouched default record,
 * or an empty title. Numbers go through MediaNumber, or through strtod where a fraction or a large
 * value can occur, and the video's frame rate and drop-frame mark have their own functions, which
 * work on the text alone and need no file.
 */
#include "core/media/MediaFileProperties.h"

#include "core/media/AudioFileProperties.h"
#include "core/media/MediaInfoFile.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace plenk {

namespace {

struct BroadcastRate {
    double rate;
    const char* text;
};
// The rows lie further apart than twice the match tolerance, so a rate fits one row at most and
// their order does not matter.
constexpr BroadcastRate kBroadcastRates[] = {
    {29.97, "29.97"}, {59.94, "59.94"}, {23.973, "23.97"}, {25.0, "25.00"}, {50.0, "50.00"},
};

// Components per pixel of MediaInfo's colour spaces, so that "BitDepth" (per
// component) gives bits per pixel.
int ComponentsOf(const std::string& colorSpace)
{
    if (colorSpace == "RGBA" || colorSpace == "CMYK" || colorSpace == "YUVA") return 4;
    if (colorSpace == "RGB" || colorSpace == "YUV") return 3;
    if (colorSpace == "YA") return 2;
    // An empty or unlisted colour space counts as one component, which leaves the bit depth as it
    // is.
    return 1;
}

}  // namespace

void SetFrameRate(const std::string& frameRateValue, VideoFileProperties& properties)
{
    const double rate = std::strtod(frameRateValue.c_str(), nullptr);
    properties.frameRate = 0;
    for (const BroadcastRate& row : kBroadcastRates) {
        if (std::fabs(rate - row.rate) <= 0.01) {
            // The row's value replaces the one read: 23.976 is stored as 23.973. A rate of 24 is
            // 0.027 away from that row, so it falls through and gives "24.00".
            properties.frameRate = row.rate;
            properties.frameRateText = row.text;
            return;
        }
    }
    properties.frameRate = rate > 0 ? rate : 0;
    char text[32];
    std::snprintf(text, sizeof text, "%2.2f", properties.frameRate);
    properties.frameRateText = text;
}

std::string DropFrameMark(const std::string& delayOriginalSource)
{
    // The mark with 0 is looked for first, so it wins in a text that holds both.
    for (const char* mark : {"drop_frame_flag=0", "drop_frame_flag=1"}) {
        const std::size_t at = delayOriginalSource.find(mark);
        if (at != std::string::npos && at > 0) return mark;
    }
    return {};
}

VideoFileProperties GetVideoFileProperties(const std::string& path)
{
    VideoFileProperties properties;
    const MediaInfoFile file(path);
    // Here the texts stay empty, while an opened file without a duration or frame rate gets
    // "00:00:00" and "0.00".
    if (!file.Opened()) return properties;
    const auto video = [&](const char* name) { return file.Get(MediaStream::Video, name); };
    properties.width = MediaNumber(video("Width"));
    properties.widthOriginal = MediaNumber(video("Width_Original"));
    properties.height = MediaNumber(video("Height"));
    properties.heightOriginal = MediaNumber(video("Height_Original"));
    properties.displayAspectRatio = video("DisplayAspectRatio/String");
    SetFrameRate(video("FrameRate"), properties);
    // The numeric rate in bits per second: its text form may carry a thousands blank.
    properties.bitRate = static_cast<std::int32_t>(std::llround(std::strtod(video("BitRate").c_str(), nullptr) / 1000));
    properties.language = video("Language/String");
    properties.codecId = video("CodecID/String");
    // The plain identifier serves when the library has no readable form of it.
    if (properties.codecId.empty()) properties.codecId = video("CodecID");
    properties.bitRateMode = video("BitRate_Mode");
    properties.scanType = video("ScanType");
    properties.scanOrder = video("ScanOrder");
    properties.dropFrame = DropFrameMark(video("Delay_Original_Source"));

    // The count is asked of stream 0; a file without audio gives an empty text, so 0, and the loop
    // does not run. Two stereo streams add up to 4 channels, whereas the sampling rate, bit depth
    // and format below come from stream 0 alone.
    const int audioStreams = MediaNumber(file.Get(MediaStream::Audio, "StreamCount"));
    for (int stream = 0; stream < audioStreams; ++stream)
        properties.audioChannels += MediaNumber(file.Get(MediaStream::Audio, stream, "Channel(s)"));
    properties.audioSamplingRate = MediaNumber(file.Get(MediaStream::Audio, "SamplingRate"));
    properties.audioBitDepth = MediaNumber(file.Get(MediaStream::Audio, "BitDepth"));
    properties.audioFormat = file.Get(MediaStream::Audio, "Format");

    properties.durationMs = static_cast<std::int32_t>(std::strtod(video("Duration").c_str(), nullptr));
    properties.durationSeconds = properties.durationMs / 1000;
    properties.seconds = properties.durationSeconds % 60;
    // Minutes are not reduced to the hour, so the text below takes them modulo 60: 3725 s gives 62
    // minutes and 1 hour, and 62 % 60 = 2 makes "01:02:05".
    properties.minutes = properties.durationSeconds / 60;
    properties.hours = properties.minutes / 60;
    properties.durationText =
        TwoDigits(properties.hours) + ":" + TwoDigits(properties.minutes % 60) + ":" + TwoDigits(properties.seconds);
    return properties;
}

ImageFileProperties GetImageFileProperties(const std::string& path)
{
    ImageFileProperties properties;
    const MediaInfoFile file(path);
    if (!file.Opened()) return properties;
    const auto image = [&](const char* name) { return file.Get(MediaStream::Image, name); };
    properties.height = MediaNumber(image("Height"));
    properties.width = MediaNumber(image("Width"));
    const std::string resolution = image("Resolution");
    // Without a "Resolution" the bits per pixel are computed: a bit depth of 8 in "RGB" gives 8 *
    // 3 = 24.
    properties.resolution = !resolution.empty() ? MediaNumber(resolution)
                                                : MediaNumber(image("BitDepth")) * ComponentsOf(image("ColorSpace"));
    properties.title = image("Title");
    return properties;
}

std::string GetDocumentFileProperties(const std::string& path)
{
    const MediaInfoFile file(path);
    return file.Opened() ? file.Get(MediaStream::Text, "Title") : std::string();
}

}  // namespace plenk
