#pragma once
// libQelAudioLib.so, loaded by absolute path from the install folder, and the
// readers and writers it makes.
#include "watermark/QelAudioLib/QelAudioLib.h"

#include <memory>
#include <string>

namespace plenk {

struct AudioReaderCloser {
    void operator()(IAudioFileReader* reader) const;
};
struct AudioWriterCloser {
    void operator()(IAudioFileWriter* writer) const;
};
using AudioReader = std::unique_ptr<IAudioFileReader, AudioReaderCloser>;
using AudioWriter = std::unique_ptr<IAudioFileWriter, AudioWriterCloser>;

class AudioLibrary final {
public:
    explicit AudioLibrary(std::string folder);
    ~AudioLibrary();
    AudioLibrary(const AudioLibrary&) = delete;
    AudioLibrary& operator=(const AudioLibrary&) = delete;

    bool Loaded() const { return m_create != nullptr; }
    const std::string& Folder() const { return m_folder; }
    // An initialised reader or writer of the type, or null.
    AudioReader Reader(AudioFactoryType type);
    AudioWriter Writer(AudioFactoryType type);

private:
    // A reader or writer from a factory of the type, initialised with the plug-in folder.
    template <class Made>
    Made Make(AudioFactoryType type, auto create);

    std::string m_folder;
    void* m_handle = nullptr;
    IAudioFactory* (*m_create)(const char*, unsigned) = nullptr;
    void (*m_destroy)(IAudioFactory*) = nullptr;
};

}  // namespace plenk
