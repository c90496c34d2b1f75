/*
 * Fills in a file's general properties, then replaces their duration with one measured by format.
 */
#include "download/processing/DeliveredAudio.h"

#include "platform/codecs/AudioLength.h"

#include <strings.h>

namespace plenk {

bool IsWavOrMp3(const std::string& extension)
{
    return strcasecmp(extension.c_str(), ".wav") == 0 || strcasecmp(extension.c_str(), ".mp3") == 0;
}

bool ReadDeliveredAudio(const std::string& path, const std::string& extension, AudioFileProperties& properties)
{
    properties = GetAudioFileProperties(path);
    // Any extension but .wav lands in the MP3 reader, so IsWavOrMp3 has to hold beforehand.
    const std::int64_t milliseconds = strcasecmp(extension.c_str(), ".wav") == 0
                                          ? codecs::WavMillisecondsByData(path)
                                          : codecs::Mp3MillisecondsByFrames(path);
    // On false, `properties` is already overwritten, its duration not measured here.
    if (milliseconds <= 0) return false;
    properties.SetDurationMilliseconds(milliseconds);
    return true;
}

}  // namespace plenk
