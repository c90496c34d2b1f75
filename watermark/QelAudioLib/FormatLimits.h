#pragma once
#include "watermark/QelAudioLib/QelAudioLib.h"

#include <initializer_list>

namespace qelaudio {

inline AudioResult CheckBufferSize(std::uint32_t bytes)
{
    if (bytes > kAudioBufferSizeMax) return AudioStatus::BufferTooLarge;
    if (bytes < kAudioBufferSizeMin) return AudioStatus::BufferTooSmall;
    return AudioStatus::Success;
}

// Buffer setters of the MP3 and WMA objects: only after Init, before a file is open.
inline AudioResult CheckBufferSetter(bool initialised, bool fileOpen, std::uint32_t bytes)
{
    if (!initialised) return AudioStatus::NotInitialised;
    if (fileOpen) return AudioStatus::FileAlreadyOpen;
    return CheckBufferSize(bytes);
}

// The PCM rates that writers and encoders take.
inline bool IsSupportedSampleRate(int rate)
{
    for (int known : {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000})
        if (rate == known) return true;
    return false;
}

}  // namespace qelaudio
