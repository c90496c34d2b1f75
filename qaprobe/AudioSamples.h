#pragma once
// Reading single samples out of a decoded chunk, by its sampleFormat:
// 0 unsigned 8-bit, 1 signed 16-bit, 2 signed 32-bit; others are skipped.
#include "qaprobe/Export.h"
#include "qaprobe/KFAudioStream.h"

#include <cstdint>

namespace qaprobe {

// Sample i as a signed value: 8-bit bytes are centred on 128, so that their
// silence reads as 0; other formats give 0.
QAPROBE_API std::int64_t SignedSample(const KFAudioSample& chunk, int i);

// Sample i on the scale -1 to 1 (8-bit / 128, 16-bit / 32768, 32-bit / 2^31).
QAPROBE_API double ScaledSample(const KFAudioSample& chunk, int i);

// A chunk's format is one of the three the checks measure.
bool MeasurableFormat(int sampleFormat);

}  // namespace qaprobe
