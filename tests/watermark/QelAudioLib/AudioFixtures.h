#pragma once
// Fixtures made by real tools, and small helpers around the audio library.
#include "tests/support/TempDir.h"
#include "watermark/QelAudioLib/QelAudioLib.h"

#include <memory>
#include <string>
#include <vector>

namespace plenk::test {

// Runs a tool command line; fails the test when it exits non-zero.
void Tool(const std::string& command);

// A sine tone WAV made by sox.
std::string MakeSineWav(const TempDir& dir, const std::string& name, double seconds, int rate = 44100,
                        int channels = 2);

// Everything a reader delivers until the end of the stream.
std::vector<std::uint8_t> ReadAll(IAudioFileReader& reader, std::uint32_t chunk = 4096);

struct FactoryDeleter {
    void operator()(IAudioFactory* f) const { DestroyAudioFactory(f); }
};
using FactoryPtr = std::unique_ptr<IAudioFactory, FactoryDeleter>;
FactoryPtr MakeFactory(AudioFactoryType type);

std::uint32_t Le32(const std::string& bytes, std::size_t at);

}  // namespace plenk::test
