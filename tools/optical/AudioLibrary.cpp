/*
 * Loads the audio library with dlopen and hands its readers and writers out as owning pointers.
 * Make asks a short-lived factory for the object, destroys the factory and initialises the object
 * with the plug-in folder; the closers end it with Uninit and delete. Readers and writers run code
 * of the loaded library, so they must be gone before the AudioLibrary that made them.
 */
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
    // Looked up only once m_destroy is known, so a non-null m_create, which Loaded() and Make
    // test, implies both functions.
    if (m_destroy)
        m_create = reinterpret_cast<IAudioFactory* (*)(const char*, unsigned)>(dlsym(m_handle, "CreateAudioFactory"));
}

AudioLibrary::~AudioLibrary()
{
    if (m_handle) dlclose(m_handle);
}

template <class Made>
Made AudioLibrary::Make(AudioFactoryType type, auto create)
{
    if (!m_create) return nullptr;
    IAudioFactory* factory = m_create(AUDIO_FACTORY_INTERFACE_ID, type);
    if (!factory) return nullptr;
    Made made(create(*factory));
    m_destroy(factory);
    if (made && made->Init(m_folder.c_str()) < 0) made.reset();
    return made;
}

AudioReader AudioLibrary::Reader(AudioFactoryType type)
{
    return Make<AudioReader>(type, [](IAudioFactory& factory) { return factory.CreateReader(); });
}

AudioWriter AudioLibrary::Writer(AudioFactoryType type)
{
    return Make<AudioWriter>(type, [](IAudioFactory& factory) { return factory.CreateWriter(); });
}

}  // namespace plenk
