// The module "plenkresample.so": CdResampler over libswresample.
#include "tools/optical/CdResampler.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

namespace plenk {
namespace {

constexpr int kCdRate = 44100;
constexpr int kCdFrameBytes = 4;  // 16-bit stereo

AVSampleFormat FormatOf(PcmSampleKind kind)
{
    switch (kind) {
        case PcmSampleKind::U8:
            return AV_SAMPLE_FMT_U8;
        case PcmSampleKind::S16:
            return AV_SAMPLE_FMT_S16;
        case PcmSampleKind::S32:
            return AV_SAMPLE_FMT_S32;
        case PcmSampleKind::Float:
            return AV_SAMPLE_FMT_FLT;
    }
    // Reached only by a value outside the enumerators; no resampler can be set up with it, so the
    // open function returns null.
    return AV_SAMPLE_FMT_NONE;
}

class SwrCdResampler final : public CdResampler {
public:
    explicit SwrCdResampler(SwrContext* swr) : m_swr(swr) {}
    ~SwrCdResampler() override { swr_free(&m_swr); }
    SwrCdResampler(const SwrCdResampler&) = delete;
    SwrCdResampler& operator=(const SwrCdResampler&) = delete;

    // Appends the converted frames behind what `out` already holds. Swr keeps samples between
    // calls, so the chunks of one track must come in order; a null `input` with 0 frames drains
    // what is still held at the end.
    bool Convert(const std::uint8_t* input, int frames, std::vector<std::uint8_t>& out) override
    {
        // An upper bound that counts the samples swr still holds, plus 16 frames of slack. For 480
        // frames at 48000 Hz about 441 come out, 1764 bytes.
        const int room = swr_get_out_samples(m_swr, frames) + 16;
        const std::size_t start = out.size();
        out.resize(start + std::size_t(room) * kCdFrameBytes);
        std::uint8_t* outPlanes[] = {out.data() + start};
        const std::uint8_t* inPlanes[] = {input};
        const int made = swr_convert(m_swr, outPlanes, room, input ? inPlanes : nullptr, frames);
        // Cuts the unused room off again. After an error `out` is back at its old length, so
        // earlier output survives.
        out.resize(start + (made > 0 ? std::size_t(made) * kCdFrameBytes : 0));
        return made >= 0;
    }

private:
    SwrContext* m_swr;
};

}  // namespace
}  // namespace plenk

extern "C" __attribute__((visibility("default"))) plenk::CdResampler* PlenkOpenCdResampler(plenk::PcmSampleKind kind,
                                                                                           int channels, int sampleRate)
{
    AVChannelLayout in{};
    av_channel_layout_default(&in, channels);
    AVChannelLayout out = AV_CHANNEL_LAYOUT_STEREO;
    SwrContext* swr = nullptr;
    const int status = swr_alloc_set_opts2(&swr, &out, AV_SAMPLE_FMT_S16, plenk::kCdRate, &in, plenk::FormatOf(kind),
                                           sampleRate, 0, nullptr);
    av_channel_layout_uninit(&in);
    if (status < 0 || swr_init(swr) < 0) {
        // swr_free takes a null context too, so this covers a failure of either step.
        swr_free(&swr);
        return nullptr;
    }
    return new plenk::SwrCdResampler(swr);
}
