#pragma once
#include "watermark/QelAudioLib/QelAudioLib.h"

#include <array>
#include <cstdint>

namespace qelaudio {

// The canonical 44-byte PCM header for `dataBytes` of audio in `format`. The
// data size is rounded down to whole 16-bit sample frames.
std::array<std::uint8_t, 44> MakeWaveHeader(const AudioStreamFormat& format, std::uint64_t dataBytes);

}  // namespace qelaudio
