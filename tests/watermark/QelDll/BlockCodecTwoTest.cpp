// Block codec 2: the copy it makes carries the mark, or its last call says
// that no whole mark is in it; front tags of any size and bytes of no frame
// before the first frame; streams in which no frame starts.
#include "tests/support/TagBytes.h"
#include "tests/watermark/QelDll/JobProbe.h"
#include "tests/watermark/QelDll/Mp3TestTools.h"
#include "watermark/QelDll/QelStatusText.h"

#include <gtest/gtest.h>

using namespace plenk::test;

namespace {

// Marks `in` through block codec 2 in pieces of `piece` bytes; the status of
// its calls (0 when none failed) in `status`.
std::string MarkWithBlockCodecTwo(const std::string& in, std::size_t piece, int32_t& status)
{
    fnQel_GetLastStatus(&status);  // forgets an earlier one
    fnQel_SetEncodedInformation(kPayload, 32);
    EXPECT_EQ(fnQel_InitBlockCodec2(1, static_cast<int32_t>(piece)), 1);
    const std::string marked = EncodeWithBlockCodecTwo(in, piece);
    fnQel_GetLastStatus(&status);
    return marked;
}

std::string BigEndian32(std::uint32_t value)
{
    std::string bytes;
    for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>((value >> shift) & 0xFF);
    return bytes;
}

// An ID3v2.3 tag of a title, the frames, and `padding` zero bytes.
std::string FrontTag(const std::string& frames, std::uint32_t padding)
{
    const std::string body = Id3v2TextFrame("TIT2", "A Title") + frames + std::string(padding, '\0');
    return Id3v2Header(static_cast<std::uint32_t>(body.size())) + body;
}

// An ID3v2.3 front cover (APIC) frame holding a JPEG of noise made by ffmpeg.
std::string CoverFrame(const TempDir& dir)
{
    const std::string jpeg = dir / "cover.jpg";
    RunTool("ffmpeg -v error -y -f lavfi -i 'nullsrc=s=320x256,geq=random(1)*255:128:128' -frames:v 1 -q:v 3 " +
            Quote(jpeg));
    const std::string body = std::string("\0image/jpeg\0\x03\0", 14) + ReadFile(jpeg);
    return "APIC" + BigEndian32(static_cast<std::uint32_t>(body.size())) + std::string(2, '\0') + body;
}

// The status a whole file job ends with (0 when it finished).
int32_t FileJobStatus(JobProbe& probe, const TempDir& dir, const std::string& bytes)
{
    WriteFile(dir / "job-in.mp3", bytes);
    const JobMessage end = probe.Embed(dir / "job-in.mp3", dir / "job-out.mp3", QEL_KIND_MP3);
    return end.message == WM_WATERMARK_FINISHED ? 0 : static_cast<int32_t>(end.wParam);
}

class BlockCodecTwoRates : public ::testing::TestWithParam<Mp3RateCase> {};

}  // namespace

TEST_P(BlockCodecTwoRates, TheCopyIsMadeAtTheFileJobsRateAndCarriesTheMark)
{
    // The copy of a low-rate source is made at the rate the file job takes,
    // not at the source's, at which the mark does not survive.
    const Mp3RateCase& c = GetParam();
    TempDir dir;
    JobProbe probe;
    const std::string in = ReadFile(NoiseMp3(dir, "in", 25, SoxFormat(c), c.kbps));
    int32_t status = -1;
    const std::string marked = MarkWithBlockCodecTwo(in, 4096, status);
    EXPECT_EQ(fnQel_UninitBlockCodec2(), 1);
    EXPECT_EQ(status, 0) << QelStatusText(status);
    EXPECT_TRUE(probe.Messages().empty());
    WriteFile(dir / "marked.mp3", marked);
    EXPECT_EQ(MediaInfo(dir / "marked.mp3"), CopyMediaInfo(c));
    EXPECT_EQ(probe.Detect(dir / "marked.mp3", QEL_KIND_MP3), kPayload);
}

INSTANTIATE_TEST_SUITE_P(FileJobTable, BlockCodecTwoRates, ::testing::ValuesIn(kMp3RateCases),
                         [](const ::testing::TestParamInfo<Mp3RateCase>& info) { return CaseName(info.param); });

TEST(BlockCodecTwo, ACopyWithoutAWholeMarkEndsWithTheStatusThatSaysSo)
{
    // A pure tone has nothing in the marked band, and 12 seconds hold no
    // whole mark: each copy is made, and the last call says it is unmarked,
    // as the end of the codec does.
    TempDir dir;
    JobProbe probe;
    struct Case {
        const char* name;
        const char* synth;
    };
    const Case cases[] = {{"tone", "25 sine 440 vol 0.5"}, {"short", "12 pinknoise vol 0.3"}};
    for (const auto& [name, synth] : cases) {
        SCOPED_TRACE(name);
        probe.Reset();
        const std::string wav = dir / (std::string(name) + ".wav");
        Sox("-n -r 44100 -c 2 -b 16 " + Quote(wav) + " synth " + synth);
        RunTool("lame --quiet -b 128 " + Quote(wav) + " " + Quote(dir / "in.mp3"));
        int32_t status = 0;
        const std::string marked = MarkWithBlockCodecTwo(ReadFile(dir / "in.mp3"), 4096, status);
        EXPECT_EQ(status, QEL_STATUS_TOO_SHORT) << QelStatusText(status);
        EXPECT_GT(marked.size(), ReadFile(dir / "in.mp3").size() / 2);
        EXPECT_EQ(fnQel_UninitBlockCodec2(), 1);
        EXPECT_EQ(probe.End().message, WM_WATERMARK_ERROR);
        EXPECT_EQ(static_cast<int32_t>(probe.End().wParam), QEL_STATUS_TOO_SHORT);
        WriteFile(dir / "marked.mp3", marked);
        EXPECT_EQ(probe.Detect(dir / "marked.mp3", QEL_KIND_MP3), "");
    }
}

TEST(BlockCodecTwo, FrontTagsOfAnySizeAreReadPastInSmallPieces)
{
    // Front tags many times the decoder's queue, of padding or of a cover
    // picture whose bytes hold frame-like patterns: the codec hands out the
    // audio's copy only and the caller keeps the tag in front of it. Its
    // detector reads past the same tags in the same pieces.
    TempDir dir;
    JobProbe probe;
    const std::string audio = ReadFile(NoiseMp3(dir, "in", 25, "-r 44100 -c 2 -b 16", 128));
    const std::string cover = CoverFrame(dir);
    ASSERT_GT(cover.size(), 40000u);
    const std::string tags[] = {FrontTag("", 4000), FrontTag("", 8192), FrontTag("", 65536), FrontTag(cover, 0)};
    for (const std::string& tag : tags) {
        SCOPED_TRACE(std::to_string(tag.size()) + " bytes of tag");
        int32_t status = -1;
        const std::string marked = MarkWithBlockCodecTwo(tag + audio, 1000, status);
        EXPECT_EQ(fnQel_UninitBlockCodec2(), 1);
        EXPECT_EQ(status, 0) << QelStatusText(status);
        ASSERT_GT(marked.size(), audio.size() / 2);
        EXPECT_EQ(static_cast<std::uint8_t>(marked[0]), 0xFF) << "the tag is the caller's to keep";
        WriteFile(dir / "marked.mp3", tag + marked);
        EXPECT_EQ(probe.Detect(dir / "marked.mp3", QEL_KIND_MP3), kPayload);
        EXPECT_EQ(DetectWithBlockCodecTwo(tag + marked, 1000), kPayload);
    }
}

TEST(BlockCodecTwo, BytesOfNoFrameBeforeTheFirstFrameAreReadPastInPiecesOfAnySize)
{
    // Before the audio: zeros, a tag and zeros, random bytes holding lone
    // frame headers (the audio's own and one of 48 kHz), two tags, and a tag
    // that ends two bytes before a piece boundary, so the first frame's
    // header is cut by it. The file job marks each; the codec starts at the
    // frame the file job starts at, so its copy is byte for byte the copy of
    // the audio alone, and its detector reads past the same bytes.
    TempDir dir;
    JobProbe probe;
    const std::string audio = ReadFile(NoiseMp3(dir, "in", 25, "-r 44100 -c 2 -b 16", 128));
    int32_t status = -1;
    const std::string alone = MarkWithBlockCodecTwo(audio, 4096, status);
    EXPECT_EQ(fnQel_UninitBlockCodec2(), 1);
    ASSERT_EQ(status, 0) << QelStatusText(status);
    WriteFile(dir / "alone.mp3", alone);
    ASSERT_EQ(probe.Detect(dir / "alone.mp3", QEL_KIND_MP3), kPayload);

    std::string junk = RandomBytes(1500, 3);
    junk.replace(300, 4, audio.substr(0, 4));
    junk.replace(900, 4, "\xFF\xFB\x94\x64");
    const std::string zeros(2048, '\0');
    const std::pair<const char*, std::string> fronts[] = {
        {"2,048 zero bytes", zeros},
        {"a tag, then 2,048 zero bytes", FrontTag("", 100) + zeros},
        {"random bytes with lone frame headers", junk},
        {"two tags", FrontTag("", 100) + FrontTag("", 500)},
        {"a tag cutting the first frame's header at 4,096", FrontTag("", 4094 - FrontTag("", 0).size())},
    };
    for (const auto& [what, front] : fronts) {
        SCOPED_TRACE(what);
        probe.Reset();
        EXPECT_EQ(FileJobStatus(probe, dir, front + audio), 0);
        for (const std::size_t piece : {417u, 1000u, 2048u, 4096u}) {
            SCOPED_TRACE(std::to_string(piece) + "-byte pieces");
            probe.Reset();
            const std::string marked = MarkWithBlockCodecTwo(front + audio, piece, status);
            EXPECT_EQ(fnQel_UninitBlockCodec2(), 1);
            EXPECT_EQ(status, 0) << QelStatusText(status);
            EXPECT_TRUE(probe.Messages().empty());
            EXPECT_TRUE(marked == alone) << marked.size() << " bytes against " << alone.size();
            EXPECT_EQ(DetectWithBlockCodecTwo(front + marked, piece), kPayload);
        }
    }
}

TEST(BlockCodecTwo, AStreamInWhichNoFrameStartsEndsWithTheFileJobsStatusAndTheEndMessage)
{
    // No frame within reach of the start, or a front tag that runs past the
    // stream: each Run ends with what the file job says of the same bytes,
    // and the end of the codec sends its message, in either mode.
    TempDir dir;
    JobProbe probe;
    RunTool("ffmpeg -v error -y -f lavfi -i 'anoisesrc=d=10:r=44100' -ac 2 -c:a mp2 -b:a 192k -f mp2 " +
            Quote(dir / "layer2.mp2"));
    const std::string audio = ReadFile(NoiseMp3(dir, "in", 12, "-r 44100 -c 2 -b 16", 128));
    const std::pair<const char*, std::string> streams[] = {
        {"zeros", std::string(40000, '\0')},
        {"random bytes", RandomBytes(40000, 7)},
        {"a tag alone", FrontTag("", 3000)},
        {"a tag longer than the stream", Id3v2Header(100000) + audio.substr(0, 20000)},
        {"5,000 zero bytes before the first frame", std::string(5000, '\0') + audio},
        {"Layer II frames", ReadFile(dir / "layer2.mp2")},
        {"nothing", ""},
    };
    for (const auto& [what, bytes] : streams) {
        SCOPED_TRACE(what);
        probe.Reset();
        const int32_t fileJob = FileJobStatus(probe, dir, bytes);
        EXPECT_NE(fileJob, 0);
        for (const std::size_t piece : {417u, 4096u}) {
            SCOPED_TRACE(std::to_string(piece) + "-byte pieces");
            probe.Reset();
            int32_t status = 0;
            const std::string marked = MarkWithBlockCodecTwo(bytes, piece, status);
            EXPECT_EQ(status, fileJob) << QelStatusText(status) << " against " << QelStatusText(fileJob);
            EXPECT_TRUE(marked.empty()) << marked.size() << " bytes handed back";
            EXPECT_EQ(fnQel_UninitBlockCodec2(), 1);
            EXPECT_EQ(probe.End().message, WM_WATERMARK_ERROR);
            EXPECT_EQ(static_cast<int32_t>(probe.End().wParam), QEL_STATUS_TOO_SHORT);

            probe.Reset();
            fnQel_GetLastStatus(&status);
            EXPECT_EQ(DetectWithBlockCodecTwo(bytes, piece), "");
            fnQel_GetLastStatus(&status);
            EXPECT_EQ(status, fileJob) << QelStatusText(status);
            EXPECT_EQ(probe.End().message, WM_WATERMARK_ERROR);
        }
    }
}
