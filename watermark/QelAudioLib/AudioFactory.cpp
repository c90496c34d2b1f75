// The two exports and the four factories.
#include "watermark/QelAudioLib/AudioDecoderWrapper.h"
#include "watermark/QelAudioLib/AudioEncoderWrapper.h"
#include "watermark/QelAudioLib/InertAacFile.h"
#include "watermark/QelAudioLib/Mp3FileReader.h"
#include "watermark/QelAudioLib/Mp3FileWriter.h"
#include "watermark/QelAudioLib/QelAudioLib.h"
#include "watermark/QelAudioLib/WavFileReader.h"
#include "watermark/QelAudioLib/WavFileWriter.h"
#include "watermark/QelAudioLib/WmaFileReader.h"
#include "watermark/QelAudioLib/WmaFileWriter.h"

#include <cstring>
#include <new>

namespace qelaudio {
namespace {

// Factory for the formats without a codec object: null from CreateDecoder or CreateEncoder means
// "not offered" here. Null from the other two calls means that memory ran out, since nothrow new
// reports failure that way instead of throwing across the library's boundary.
template <class Reader, class Writer>
class FileFactory final : public IAudioFactory {
public:
    IAudioFileReader* CreateReader() override { return new (std::nothrow) Reader(); }
    IAudioFileWriter* CreateWriter() override { return new (std::nothrow) Writer(); }
    IAudioDecoder* CreateDecoder() override { return nullptr; }
    IAudioEncoder* CreateEncoder() override { return nullptr; }
};

template <class Reader, class Writer>
class CodecFactory final : public IAudioFactory {
public:
    CodecFactory(const CodecKind& decoder, const CodecKind& encoder) : m_decoder(decoder), m_encoder(encoder) {}
    IAudioFileReader* CreateReader() override { return new (std::nothrow) Reader(); }
    IAudioFileWriter* CreateWriter() override { return new (std::nothrow) Writer(); }
    IAudioDecoder* CreateDecoder() override { return new (std::nothrow) AudioDecoderWrapper(m_decoder); }
    IAudioEncoder* CreateEncoder() override { return new (std::nothrow) AudioEncoderWrapper(m_encoder); }

private:
    // References, not copies: both kinds must outlive the factory and what it creates. The
    // constants passed in below live at namespace scope, so they do.
    const CodecKind& m_decoder;
    const CodecKind& m_encoder;
};

}  // namespace
}  // namespace qelaudio

extern "C" IAudioFactory* CreateAudioFactory(const char* interfaceId, unsigned type)
{
    using namespace qelaudio;
    // sizeof counts the terminator, so the comparison below demands the whole text: an id that
    // merely begins with this one is refused as well.
    static constexpr char kId[] = AUDIO_FACTORY_INTERFACE_ID;
    // strncmp stops at the caller's terminator: a short text is never read past its end.
    if (!interfaceId || std::strncmp(interfaceId, kId, sizeof kId) != 0) return nullptr;
    switch (type) {
        case AudioFactoryWav:
            return new (std::nothrow) FileFactory<WavFileReader, WavFileWriter>();
        case AudioFactoryMp3:
            return new (std::nothrow) CodecFactory<Mp3FileReader, Mp3FileWriter>(kMp3Decoder, kMp3Encoder);
        case AudioFactoryAac:
            return new (std::nothrow) CodecFactory<InertAacReader, InertAacWriter>(kAacDecoder, kAacEncoder);
        case AudioFactoryWma:
            return new (std::nothrow) FileFactory<WmaFileReader, WmaFileWriter>();
        default:
            return nullptr;
    }
}

// The factory keeps no list of the objects it made, so deleting it leaves readers, writers and
// codecs alive and with their owner. A null factory is fine: delete ignores it.
extern "C" void DestroyAudioFactory(IAudioFactory* factory) { delete factory; }
