// Tag sizes are a file's word: a tag in or after the audio is taken only
// where its size stays within the file and covers no run of frames. Streams
// made by lame; the tags and the false sizes by hand.
#include "platform/codecs/AudioLength.h"
#include "platform/codecs/TrailingTags.h"
#include "tests/support/TagBytes.h"
#include "tests/support/TempDir.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <memory>

using namespace plenk::codecs;
using namespace plenk::test;

namespace {

// 44.1 kHz stereo pink noise of `seconds`, by lame at 128 kbit/s.
std::string NoiseMp3(const TempDir& dir, const std::string& name, double seconds)
{
    const std::string mp3 = dir / (name + ".mp3");
    int status = -1;
    RunCommand("sox -n -r 44100 -c 2 -b 16 -t wav - synth " + std::to_string(seconds) +
                   " pinknoise vol 0.3 | lame --quiet -b 128 - '" + mp3 + "'",
               &status);
    EXPECT_EQ(status, 0);
    return ReadFile(mp3);
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

TEST(TagSize, AnId3v2TagInTheStreamIsNotBelievedOverTheFrames)
{
    // 12 s of frames, an ID3v2 tag, 13 s more: 25 s, whatever size the tag
    // claims.
    TempDir dir;
    const std::string a = NoiseMp3(dir, "a", 12);
    const std::string b = NoiseMp3(dir, "b", 13);
    const std::string title = Id3v2TextFrame("TIT2", "A Title");
    const std::string realTag =
        Id3v2Header(static_cast<std::uint32_t>(title.size() + 1000)) + title + std::string(1000, '\0');
    struct Case {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        {"a whole tag between the frames", a + realTag + b},
        {"a size past the end of the file", a + Id3v2Header(0x0FFFFFFF) + b},
        {"a size over 6 s of frames", a + Id3v2Header(100000) + b},
        {"a size over the frames that end the file", a + Id3v2Header(static_cast<std::uint32_t>(b.size())) + b},
    };
    for (const Case& c : cases) {
        WriteFile(dir / "in.mp3", c.bytes);
        // Each file's encoder delay and padding, at most two frames at each end.
        EXPECT_NEAR(Mp3MillisecondsByFrames(dir / "in.mp3"), 25000, 250) << c.what;
    }
}

TEST(TagSize, ATagAfterTheAudioIsTakenOnlyWhereNoFramesRunInsideIt)
{
    TempDir dir;
    const std::string audio = NoiseMp3(dir, "audio", 20);
    const std::string last = NoiseMp3(dir, "last", 5);
    const std::string footed = FootedId3v24Tag(Id3v2TextFrame("TIT2", "A Title"));
    const std::string lyrics = AroundLyrics3v2("IND0000210LYR00010la la la\r\n");
    struct Case {
        const char* what;
        std::string tail;      // after `audio`
        std::size_t tagBytes;  // at the end of the tail
    };
    const Case cases[] = {
        {"an ID3v2.4 tag with its footer", footed, footed.size()},
        {"a Lyrics3 v2 tag, an ID3v2.4 tag with its footer", lyrics + footed, lyrics.size() + footed.size()},
        {"an APE footer whose size reaches back over 5 s of frames",
         last + ApeFooterOnly(static_cast<std::uint32_t>(last.size() + 32)), 0},
        {"a Lyrics3 v2 size that leads back to LYRICSBEGIN before 5 s of frames", AroundLyrics3v2(last), 0},
        {"an ID3v2.4 tag around 5 s of frames", FootedId3v24Tag(last), 0},
    };
    for (const Case& c : cases) {
        const std::string path = dir / "in.mp3";
        WriteFile(path, audio + c.tail);
        const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
        ASSERT_TRUE(file);
        const auto end = static_cast<std::int64_t>(audio.size() + c.tail.size());
        std::int64_t start = -1;
        ASSERT_TRUE(FindTrailingTags(file.get(), 0, end, start)) << c.what;
        EXPECT_EQ(start, end - static_cast<std::int64_t>(c.tagBytes)) << c.what;
    }
}
