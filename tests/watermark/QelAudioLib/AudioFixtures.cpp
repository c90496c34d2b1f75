/*
 * Makes sine WAV files with sox, drains an audio reader into one byte vector and reads
 * little-endian numbers from raw bytes.
 */
#include "tests/watermark/QelAudioLib/AudioFixtures.h"

#include <gtest/gtest.h>

namespace plenk::test {

// A failed assertion returns from here only, so MakeSineWav still hands back its path.
void Tool(const std::string& command)
{
    int status = 0;
    RunCommand(command + " 2>&1", &status);
    ASSERT_EQ(status, 0) << command;
}

std::string MakeSineWav(const TempDir& dir, const std::string& name, double seconds, int rate, int channels)
{
    const std::string path = dir / name;
    // In stereo the left channel gets 440 Hz, the right 660 Hz.
    Tool("sox -n -r " + std::to_string(rate) + " -c " + std::to_string(channels) + " -b 16 '" + path + "' synth " +
         std::to_string(seconds) + " sine 440 sine 660 vol 0.5");
    return path;
}

std::vector<std::uint8_t> ReadAll(IAudioFileReader& reader, std::uint32_t chunk)
{
    std::vector<std::uint8_t> all;
    std::vector<std::uint8_t> buffer(chunk);
    for (;;) {
        std::uint32_t got = 0;
        const AudioResult result = reader.Read(buffer.data(), chunk, &got);
        if (result == AudioStatus::EndOfStream) break;
        EXPECT_EQ(result, 0);
        // EXPECT_EQ does not leave the loop; this does, keeping the bytes read so far.
        if (result != 0) break;
        all.insert(all.end(), buffer.begin(), buffer.begin() + got);
    }
    return all;
}

FactoryPtr MakeFactory(AudioFactoryType type)
{
    return FactoryPtr(CreateAudioFactory(AUDIO_FACTORY_INTERFACE_ID, type));
}

std::uint32_t Le32(const std::string& bytes, std::size_t at)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + at);
    // Bytes 44 AC 00 00 give 44100; the cast keeps a top byte from 0x80 up from overflowing int.
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

}  // namespace plenk::test
