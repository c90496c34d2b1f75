// Audio properties through libmediainfo on files made by sox and lame.
#include "core/media/AudioFileProperties.h"
#include "tests/download/processing/ProcessingFixture.h"

#include <gtest/gtest.h>

using namespace plenk;
using namespace plenk::test;

namespace {

// Seconds and minutes are the millisecond length cut down, not rounded: 125 s is 2 minutes with 5
// seconds over, and 30.999 s counts as 30. The 30 s limit for marking makes that cut matter.
TEST(AudioFilePropertiesTest, DurationAndFormatOfWavAndMp3)
{
    TempDir dir;
    auto wav = GetAudioFileProperties(MakeWav(dir / "a.wav", 31));
    ASSERT_TRUE(wav.libraryLoaded);
    EXPECT_TRUE(wav.IsCompleteAudio());
    EXPECT_EQ(wav.DurationMilliseconds, 31000);
    EXPECT_EQ(wav.DurationSeconds, 31);
    EXPECT_EQ(wav.SecondsOfMinute, 31);
    EXPECT_EQ(wav.Minutes, 0);
    // Rates and depth are text holding plain numbers. For 16-bit stereo at 44100 Hz the bit rate
    // is 44100 * 16 * 2 = 1411200.
    EXPECT_EQ(wav.SamplingRate, "44100");
    EXPECT_EQ(wav.BitDepth, "16");
    EXPECT_EQ(wav.BitRate, "1411200");

    auto shortWav = GetAudioFileProperties(MakeWav(dir / "b.wav", 30.999));
    EXPECT_EQ(shortWav.DurationSeconds, 30) << shortWav.DurationMilliseconds;

    auto mp3 = GetAudioFileProperties(MakeMp3(dir / "Ä c.mp3", 125));
    EXPECT_TRUE(mp3.IsCompleteAudio());
    EXPECT_EQ(mp3.DurationSeconds, 125);
    EXPECT_EQ(mp3.SecondsOfMinute, 5);
    EXPECT_EQ(mp3.Minutes, 2);
    EXPECT_EQ(mp3.BitRate, "128000");
}

TEST(AudioFilePropertiesTest, BrokenFilesAreNoCompleteAudio)
{
    TempDir dir;
    MakeWav(dir / "long.wav", 20);
    // 20 s of 16-bit stereo takes about 3.5 MB, so the first 1000000 bytes keep the full header
    // but under 6 s of the samples it announces.
    RunCommand("head -c 1000000 '" + (dir / "long.wav") + "' > '" + (dir / "cut.wav") + "'");
    // A ten-byte ID3v2.3 header whose size field says 10, then ten zero bytes: a whole tag with no
    // audio behind it. The explicit length 10 keeps the NULs inside the literal, which would
    // otherwise end the string at the first one.
    WriteFile(dir / "noframes.mp3", std::string("ID3\x03\0\0\0\0\0\x0a", 10) + std::string(10, '\0'));
    WriteFile(dir / "text.wav", "just some text");
    auto cut = GetAudioFileProperties(dir / "cut.wav");
    EXPECT_TRUE(cut.truncated);
    EXPECT_FALSE(cut.IsCompleteAudio());
    for (const char* name : {"noframes.mp3", "text.wav", "missing.wav"})
        EXPECT_FALSE(GetAudioFileProperties(dir / name).IsCompleteAudio()) << name;
}

// Where the frame or data reading finds nothing to count, libmediainfo's
// length of a complete file stands; a file neither reads is refused.
TEST(AudioFilePropertiesTest, TheStreamReadingFallsBackToTheMediaInformationLength)
{
    TempDir dir;
    const std::string noise = "sox -n -r 22050 -c 1 -b 16 -t wav - synth 20 pinknoise vol 0.3";
    RunCommand(noise + " | sox -t wav - -e ima-adpcm '" + (dir / "adpcm.wav") + "'");
    RunCommand(noise + " | ffmpeg -v error -i - -rf64 always '" + (dir / "rf64.wav") + "'");
    RunCommand(noise + " | ffmpeg -v error -i - -c:a mp2 -f mp2 '" + (dir / "mp2.mp3") + "'");
    WriteFile(dir / "text.wav", "just some text");
    WriteFile(dir / "noframes.mp3", std::string("ID3\x03\0\0\0\0\0\x0a", 10) + std::string(10, '\0'));
    for (const char* name : {"adpcm.wav", "rf64.wav", "mp2.mp3"}) {
        AudioFileProperties properties;
        const std::string path = dir / name;
        EXPECT_TRUE(GetAudioPropertiesByStream(path, path.substr(path.rfind('.')), properties)) << name;
        // Half a second of slack lets the length be counted in whole blocks or frames.
        EXPECT_NEAR(properties.DurationMilliseconds, 20000, 500) << name;  // ADPCM: its last block
        EXPECT_EQ(properties.DurationSeconds, properties.DurationMilliseconds / 1000) << name;
    }
    // A missing file gives false like an unreadable one, with no exception.
    for (const char* name : {"text.wav", "noframes.mp3", "missing.wav"}) {
        AudioFileProperties properties;
        const std::string path = dir / name;
        EXPECT_FALSE(GetAudioPropertiesByStream(path, path.substr(path.rfind('.')), properties)) << name;
    }
}

}  // namespace
