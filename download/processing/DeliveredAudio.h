#pragma once
#include "core/media/AudioFileProperties.h"

#include <string>

namespace plenk {

// Reads a delivered WAV or MP3 (`extension` ".wav" or ".mp3", any case):
// libmediainfo's values, with the duration told from the audio itself, the
// frames of an MP3 and the data chunk of a WAV, as the watermark library
// reads them. A header's count (Xing/Info, VBRI) or a size placeholder of a
// streaming writer says nothing of it. False when no audio is found there.
bool ReadDeliveredAudio(const std::string& path, const std::string& extension, AudioFileProperties& properties);

// True for ".wav" and ".mp3" in any case: the kinds read above.
bool IsWavOrMp3(const std::string& extension);

}  // namespace plenk
