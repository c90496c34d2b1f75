/*
 * Turns one stored sample into a number by the chunk's format: SignedSample decodes the bytes, and
 * ScaledSample divides that result by the format's range. Neither compares i with the sample
 * count, so the caller must keep it within the chunk.
 */
#include "qaprobe/AudioSamples.h"

#include <cstring>

namespace qaprobe {

std::int64_t SignedSample(const KFAudioSample& chunk, int i)
{
    switch (chunk.sampleFormat) {
        case 0:
            return static_cast<int>(chunk.data[i]) - 128;
        case 1: {
            std::int16_t v;
            // Copied rather than read through a cast pointer, since the data need not be aligned
            // for 16-bit access.
            std::memcpy(&v, chunk.data + 2 * static_cast<size_t>(i), 2);
            return v;
        }
        case 2: {
            std::int32_t v;
            std::memcpy(&v, chunk.data + 4 * static_cast<size_t>(i), 4);
            return v;
        }
        default:
            return 0;
    }
}

double ScaledSample(const KFAudioSample& chunk, int i)
{
    switch (chunk.sampleFormat) {
        case 0:
            return static_cast<double>(SignedSample(chunk, i)) / 128.0;
        case 1:
            // -32768 gives exactly -1.0, but 32767 only about 0.99997.
            return static_cast<double>(SignedSample(chunk, i)) / 32768.0;
        case 2:
            return static_cast<double>(SignedSample(chunk, i)) / 2147483648.0;
        default:
            return 0.0;
    }
}

bool MeasurableFormat(int sampleFormat) { return sampleFormat >= 0 && sampleFormat <= 2; }

}  // namespace qaprobe
