#pragma once
// Conversion of decoded samples to CD audio (44.1 kHz 16-bit stereo) by
// libswresample. The converter lives in a module of its own, loaded at the
// first conversion from the audio library's folder, so that FFmpeg's
// libraries are not mapped into a session that never burns.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace plenk {

// Interleaved input samples as the audio library's readers hand them out.
enum class PcmSampleKind : int { U8, S16, S32, Float };

class CdResampler {
public:
    virtual ~CdResampler() = default;
    // Converts `frames` whole interleaved input frames (null `input`: drains
    // what the converter still holds) and appends the CD audio made to `out`.
    virtual bool Convert(const std::uint8_t* input, int frames, std::vector<std::uint8_t>& out) = 0;
};

// The module and its entry: a new converter (delete it through CdResampler),
// or null when libswresample refuses the input format.
inline constexpr char kCdResampleModuleName[] = "plenkresample.so";
inline constexpr char kOpenCdResamplerName[] = "PlenkOpenCdResampler";
using OpenCdResamplerEntry = CdResampler* (*)(PcmSampleKind kind, int channels, int sampleRate);

// A converter from the module in `folder`; null with `error` set when the
// module cannot be loaded or refuses the format.
std::unique_ptr<CdResampler> OpenCdResampler(const std::string& folder, PcmSampleKind kind, int channels,
                                             int sampleRate, std::string& error);

}  // namespace plenk
