// A plug-in with the right file and object name but another category.
#include "platform/codecs/AudioCodec.h"

namespace {
class NoCodec final : public plenk::codecs::AudioCodec {
public:
    plenk::codecs::CodecResult Init(const plenk::codecs::CodecParams&) override { return {}; }
    plenk::codecs::CodecResult GetInfo(plenk::codecs::CodecInfo&) override { return {}; }
    plenk::codecs::CodecResult GetFrame(plenk::codecs::MediaBlock&, plenk::codecs::MediaBlock&) override { return {}; }
    plenk::codecs::CodecResult Reset() override { return {}; }
};
}  // namespace

PLENK_EXPORT_CODEC(NoCodec, PLUGIN_NAME, "AudioRendererObject")
