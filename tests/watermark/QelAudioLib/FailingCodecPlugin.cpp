// A plug-in whose codec starts normally and then fails on every frame, as a
// codec does on data it cannot convert.
#include "platform/codecs/AudioCodec.h"

namespace {
class FailingCodec final : public plenk::codecs::AudioCodec {
public:
    plenk::codecs::CodecResult Init(const plenk::codecs::CodecParams&) override { return {}; }
    plenk::codecs::CodecResult GetInfo(plenk::codecs::CodecInfo& info) override
    {
        info.suggestedOutputSize = 4608;
        return {};
    }
    plenk::codecs::CodecResult GetFrame(plenk::codecs::MediaBlock&, plenk::codecs::MediaBlock&) override
    {
        return plenk::codecs::CodecResult::Failed;
    }
    plenk::codecs::CodecResult Reset() override { return {}; }
};
}  // namespace

PLENK_EXPORT_CODEC(FailingCodec, PLUGIN_NAME, "AudioCodecObject")
