#include "tools/optical/AudioLibrary.h"

#include <dlfcn.h>

namespace plenk {

void AudioReaderCloser::operator()(IAudioFileReader* reader) const
{
    reader->Uninit();
    delete reader;
}

void AudioWriterCloser::operator()(IAudioFileWriter* writer) const
{
    writer->Uninit();
    delete writer;
}

AudioLibrary::AudioLibrary(std::string folder) : m_folder(std::move(folder))
{
    m_handle = dlopen((m_folder + "/libQelAudioLib.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_handle) return;
    m_destroy = reinterpret_cast<void (*)(IAudioFactory*)>(dlsym(m_handle, "DestroyAudioFactory"));
    if (m_destroy)
        m_create = reinterpret_cast<IAudioFactory* (*)(const char*, unsigned)>(dlsym(m_handle, "CreateAudioFactory"));
}

AudioLibrary::~AudioLibrary()
{
    if (m_handle) dlclose(m_handle);
}

AudioReader AudioLibrary::Reader(AudioFactoryType type)
{
    if (!m_create) return nullptr;
    IAudioFactory* factory = m_create(AUDIO_FACTORY_INTERFACE_ID, type);
    if (!factory) return nullptr;
    AudioReader reader(factory->CreateReader());
    m_destroy(factory);
    if (reader && reader->Init(m_folder.c_str()) < 0) reader.reset();
    return reader;
}

AudioWriter AudioLibrary::Writer(AudioFactoryType type)
{
    if (!m_create) return nullptr;
    IAudioFactory* factory = m_create(AUDIO_FACTORY_INTERFACE_ID, type);
    if (!factory) return nullptr;
    AudioWriter writer(factory->CreateWriter());
    m_destroy(factory);
    if (writer && writer->Init(m_folder.c_str()) < 0) writer.reset();
    return writer;
}

}  // namespace plenk
