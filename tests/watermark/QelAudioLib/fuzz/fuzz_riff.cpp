/*
 * Opens each input as a file with the WAV reader and, when that works, asks for the header and
 * reads on until a read returns non-zero. The factory is made at the first input and kept for
 * later ones.
 */
#include "tests/watermark/QelAudioLib/fuzz/FuzzInput.h"
#include "watermark/QelAudioLib/QelAudioLib.h"

#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string path = FuzzInputFile(data, size);
    static IAudioFactory* factory = CreateAudioFactory(AUDIO_FACTORY_INTERFACE_ID, AudioFactoryWav);
    std::unique_ptr<IAudioFileReader> reader(factory->CreateReader());
    reader->Init(".");
    if (reader->Open(path.c_str()) == 0) {
        std::uint8_t header[44];
        std::uint32_t length = 0;
        reader->GetData(WaveHeader, header, &length);
        std::uint8_t buffer[4096];
        std::uint32_t got = 0;
        while (reader->Read(buffer, sizeof buffer, &got) == 0) {}
        reader->Close();
    }
    return 0;
}
