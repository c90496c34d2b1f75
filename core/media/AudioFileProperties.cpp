/*
 * Turns libmediainfo's value texts for an audio file into a plain record and works out its
 * duration. GetAudioFileProperties fills the record from the container and audio stream 0;
 * GetAudioPropertiesByStream starts from that and replaces the duration when the audio data itself
 * gives one. Both set it through SetDurationMilliseconds, so that the total and its parts agree.
 */
#include "core/media/AudioFileProperties.h"

#include "core/media/MediaInfoFile.h"
#include "platform/codecs/AudioLength.h"

#include <cstdlib>
#include <strings.h>

namespace plenk {

std::string TwoDigits(std::int64_t value) { return (value > 9 ? "" : "0") + std::to_string(value); }

int AudioFileProperties::SamplingRateHz() const { return MediaNumber(SamplingRate); }

int AudioFileProperties::BitDepthBits() const { return MediaNumber(BitDepth); }

int AudioFileProperties::ResolutionBits() const
{
    return Resolution.empty() ? BitDepthBits() : MediaNumber(Resolution);
}

std::string AudioFileProperties::DurationText() const
{
    // Without this check an unread file would show "00:00", the same as a very short one.
    if (!opened) return {};
    return TwoDigits(Minutes) + ":" + TwoDigits(SecondsOfMinute);
}

AudioFileProperties GetAudioFileProperties(const std::string& path)
{
    AudioFileProperties properties;
    const MediaInfoFile file(path);
    properties.libraryLoaded = file.LibraryLoaded();
    properties.opened = file.Opened();
    if (properties.opened) {
        properties.truncated = file.Get(MediaStream::General, "IsTruncated") == "Yes";
        properties.hasAudio = MediaNumber(file.Get(MediaStream::General, "AudioCount")) > 0;
        properties.BitRate = file.Get(MediaStream::Audio, "BitRate");
        properties.SamplingRate = file.Get(MediaStream::Audio, "SamplingRate");
        properties.Resolution = file.Get(MediaStream::Audio, "Resolution");
        properties.Language = file.Get(MediaStream::Audio, "Language/String");
        properties.BitDepth = file.Get(MediaStream::Audio, "BitDepth");
        std::string duration = file.Get(MediaStream::Audio, "Duration");
        // When the audio stream has no duration of its own, the container's stands in.
        if (duration.empty()) duration = file.Get(MediaStream::General, "Duration");
        // Read as a double and cut to whole milliseconds; an empty text gives 0, which
        // IsCompleteAudio rejects.
        properties.SetDurationMilliseconds(static_cast<std::int64_t>(std::strtod(duration.c_str(), nullptr)));
    }
    return properties;
}

bool GetAudioPropertiesByStream(const std::string& path, const std::string& extension,
                                AudioFileProperties& properties)
{
    properties = GetAudioFileProperties(path);
    // Every extension but .wav goes to the MP3 frame count.
    const std::int64_t milliseconds = strcasecmp(extension.c_str(), ".wav") == 0
                                          ? codecs::WavMillisecondsByData(path)
                                          : codecs::Mp3MillisecondsByFrames(path);
    if (milliseconds > 0) {
        // A true result from here speaks for the duration alone: the other fields hold whatever
        // libmediainfo gave, perhaps nothing.
        properties.SetDurationMilliseconds(milliseconds);
        return true;
    }
    // No Layer III frame (Layer II named .mp3), no byte rate (ADPCM) or
    // 64-bit sizes (RF64): the media-information reading's length stands.
    return properties.IsCompleteAudio();
}

void AudioFileProperties::SetDurationMilliseconds(std::int64_t milliseconds)
{
    // For 3725400 ms this gives 3725 s, 5 seconds of the minute, 62 minutes and 1 hour.
    DurationMilliseconds = milliseconds;
    DurationSeconds = milliseconds / 1000;
    SecondsOfMinute = static_cast<int>(DurationSeconds % 60);
    Minutes = DurationSeconds / 60;
    Hours = Minutes / 60;
}

}  // namespace plenk
