// Lengths told from the audio on real encoder output, against what the
// headers of the same files claim.
#include "platform/codecs/AudioLength.h"

#include "tests/support/MisleadingAudio.h"
#include "tests/support/TempDir.h"

#include <cstdlib>
#include <gtest/gtest.h>

using namespace plenk::codecs;
using namespace plenk::test;

TEST(AudioLength, Mp3AndWavLengthsComeFromTheAudioNotFromHeaderCounts)
{
    TempDir dir;
    const std::string cut = dir / "cut.wav";
    // The header still claims 40 s, but 3,000,000 bytes are left behind its 44. At 44100 * 2 * 2 =
    // 176,400 bytes a second that is 17.006 s, the length expected below.
    RunCommand("sox -n -r 44100 -c 2 -b 16 '" + cut + "' synth 40 sine 440 && truncate -s 3000044 '" + cut + "'");
    const std::string tagged = dir / "tagged.mp3";
    RunCommand("sox -n -r 22050 -c 1 -b 16 -t wav - synth 12 sine 440 | lame --quiet -b 64 --add-id3v2 --tt Title - '" +
               tagged + "'");
    std::string streamedZero = ReadFile(MakeStreamedWav(dir / "zero.wav", 33));
    // Only the four size bytes behind the chunk's id change; the samples stay, so 33 s are still
    // expected.
    streamedZero.replace(streamedZero.find("data") + 4, 4, std::string(4, '\0'));
    WriteFile(dir / "zero.wav", streamedZero);
    // A tag header with a body size of 10 and those 10 bytes: the tag fills the file and no frame
    // follows.
    WriteFile(dir / "noframes.mp3", std::string("ID3\x03\0\0\0\0\0\x0a", 10) + std::string(10, '\0'));
    // 12 bytes of RIFF head and 24 of the format chunk: the file ends just where the data chunk
    // would begin.
    WriteFile(dir / "nodata.wav", ReadFile(cut).substr(0, 36));
    // sox to a pipe leaves a data size of 0x7FFFF000; a header written ahead
    // of its samples, RIFF size 36 and data size 0.
    const std::string piped = dir / "piped.wav", ahead = dir / "ahead.wav", adpcm = dir / "adpcm.wav";
    RunCommand("sox -n -r 8000 -c 1 -b 16 -t wav - synth 34 sine 440 | cat > '" + piped + "'");
    std::string headerAhead = ReadFile(piped);
    // Offset 4 holds the RIFF size and offset 40 the data size. 36 is 4 for WAVE, 24 for the
    // format chunk and 8 for the data header, with no samples counted.
    headerAhead.replace(4, 4, std::string("\x24\0\0\0", 4));
    headerAhead.replace(40, 4, std::string(4, '\0'));
    WriteFile(ahead, headerAhead);
    RunCommand("sox -n -r 8000 -c 1 -e ima-adpcm '" + adpcm + "' synth 20 sine 440");

    struct Case {
        const char* what;
        std::string path;
        bool mp3;
        std::int64_t milliseconds;  // -1: no audio found
    };
    const Case cases[] = {
        {"Xing count says half", MakeHalfCountMp3(dir / "half.mp3", 40), true, 40000},
        {"two VBR files joined", MakeJoinedVbrMp3(dir / "joined.mp3", 20), true, 40000},
        {"CBR between ID3v2 and ID3v1 tags", tagged, true, 12000},
        {"no frames", dir / "noframes.mp3", true, -1},
        {"streamed WAV, sizes 0xFFFFFFFF", MakeStreamedWav(dir / "streamed.wav", 33), false, 33000},
        {"streamed WAV, data size 0", dir / "zero.wav", false, 33000},
        {"WAV cut short: to its end", cut, false, 17006},
        {"WAV of sox to a pipe, data size 0x7FFFF000", piped, false, 34000},
        {"WAV with RIFF size 36 and data size 0", ahead, false, 34000},
        {"IMA ADPCM WAV: no byte rate", adpcm, false, -1},
        {"WAV without a data chunk", dir / "nodata.wav", false, -1},
        {"no file", dir / "missing.mp3", true, -1},
    };
    for (const Case& c : cases) {
        const std::int64_t got = c.mp3 ? Mp3MillisecondsByFrames(c.path) : WavMillisecondsByData(c.path);
        // Compared exactly, because the tolerance below would let a length of 0 pass for -1. That
        // tolerance of 120 ms covers four frames of about 26 ms, 104 ms together.
        if (c.milliseconds < 0)
            EXPECT_EQ(got, -1) << c.what;
        else  // the encoder's delay and padding, at most two frames at each end
            EXPECT_NEAR(got, c.milliseconds, 120) << c.what;
    }
}
