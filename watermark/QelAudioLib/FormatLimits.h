#pragma once
#include "QelAudioLib.h"

#include <initializer_list>

namespace qelaudio {

inline AudioResult CheckBufferSize(std::uint32_t bytes)
{
    if (bytes > kAudioBufferSizeMax) return AudioStatus::BufferTooLarge;
    if (bytes < kAudioBufferSizeMin) return AudioStatus::BufferTooSmall;
    return AudioStatus::Success;
}

// The PCM rates that writers and encoders take.
inline bool IsSupportedSampleRate(int rate)
{
    for (int known : {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000})
        if (rate == known) return true;
    return false;
}

}  // namespace qelaudio
