// Binding of the codec to the audio library, loaded by absolute path from
// this library's own folder, never through the search path.
#include "platform/process/ProgramFolder.h"
#include "watermark/QelDll/library/Mp3BlockCodec.h"
#include "watermark/QelDll/library/WatermarkCodecManager.h"

#include <dlfcn.h>

namespace qel {

namespace {

// The address of a static object in this library leads to the folder the library was loaded from,
// not that of the host program.
std::string OwnFolder()
{
    static const int anchor = 0;
    return plenk::platform::FolderOfSymbol(&anchor);
}

}  // namespace

WatermarkCodecManager::WatermarkCodecManager() = default;

WatermarkCodecManager::~WatermarkCodecManager()
{
    mp3.reset();  // it uses the decoder and the encoder
    ReleaseAudioLibrary();
}

// A call while the library is loaded only unbinds it and returns false; the next call binds
// afresh.
bool WatermarkCodecManager::BindAudioLibrary()
{
    if (m_library) {
        ReleaseAudioLibrary();
        return false;
    }
    const std::string folder = OwnFolder();
    if (folder.empty()) return false;
    // RTLD_NOW makes an unresolved function fail here instead of in the middle of a job.
    m_library = dlopen((folder + "/libQelAudioLib.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_library) return false;
    using CreateProc = IAudioFactory* (*)(const char*, unsigned);
    auto create = reinterpret_cast<CreateProc>(dlsym(m_library, "CreateAudioFactory"));
    m_destroyFactory = reinterpret_cast<void (*)(IAudioFactory*)>(dlsym(m_library, "DestroyAudioFactory"));
    // No factory is made unless it can also be destroyed, so a non-null m_factory implies a
    // non-null m_destroyFactory.
    m_factory = create && m_destroyFactory ? create(AUDIO_FACTORY_INTERFACE_ID, AudioFactoryMp3) : nullptr;
    if (m_factory) {
        m_reader = m_factory->CreateReader();
        m_writer = m_factory->CreateWriter();
        m_decoder = m_factory->CreateDecoder();
        m_encoder = m_factory->CreateEncoder();
    }
    const char* plugins = folder.c_str();
    // The chain stops at the first failure: no Init runs unless all four objects exist.
    // ReleaseAudioLibrary then clears up whatever part was made.
    m_bound = m_reader && m_writer && m_decoder && m_encoder && m_reader->Init(plugins) >= 0 &&
              m_writer->Init(plugins) >= 0 && m_decoder->Init(plugins) >= 0 && m_encoder->Init(plugins) >= 0;
    if (!m_bound) ReleaseAudioLibrary();
    return m_bound;
}

// Made at the first request and kept until release. After a failed Init the pointer is null again,
// so the next request tries anew.
IAudioDecoder* WatermarkCodecManager::ReadBackDecoder()
{
    if (m_readBackDecoder || !m_bound) return m_readBackDecoder;
    m_readBackDecoder = m_factory->CreateDecoder();
    if (m_readBackDecoder && m_readBackDecoder->Init(OwnFolder().c_str()) < 0) {
        delete m_readBackDecoder;
        m_readBackDecoder = nullptr;
    }
    return m_readBackDecoder;
}

// The codec goes first because it holds references to the decoder and encoder, and dlclose comes
// last because the code of these objects lives in the library. Every pointer may be null here, and
// clearing them makes a second call harmless, such as the destructor's after a failed bind.
void WatermarkCodecManager::ReleaseAudioLibrary()
{
    mp3.reset();
    if (m_factory) m_destroyFactory(m_factory);
    if (m_reader) m_reader->Uninit();
    delete m_reader;
    if (m_writer) m_writer->Uninit();
    delete m_writer;
    if (m_decoder) m_decoder->Close();
    delete m_decoder;
    if (m_encoder) m_encoder->Close();
    delete m_encoder;
    if (m_readBackDecoder) m_readBackDecoder->Close();
    delete m_readBackDecoder;
    if (m_library) dlclose(m_library);
    m_factory = nullptr;
    m_reader = nullptr;
    m_writer = nullptr;
    m_decoder = nullptr;
    m_encoder = nullptr;
    m_readBackDecoder = nullptr;
    m_library = nullptr;
    m_destroyFactory = nullptr;
    m_bound = false;
}

}  // namespace qel
