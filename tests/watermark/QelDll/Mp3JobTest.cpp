// MP3 file jobs and block codec 2 on files made by sox and lame.
#include "platform/fs/TempFile.h"
#include "platform/fs/TempSweeps.h"
#include "tests/support/TagBytes.h"
#include "tests/watermark/QelDll/JobProbe.h"
#include "tests/watermark/QelDll/Mp3TestTools.h"
#include "watermark/QelDll/QelStatusText.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <vector>

using namespace plenk::test;

namespace {

// A 128 kbit/s MP3 of pink noise with an ID3v2 and an ID3v1 tag.
std::string MakeTaggedMp3(const TempDir& dir, double seconds)
{
    const std::string wav = MakeNoiseWav(dir, "src.wav", seconds);
    const std::string mp3 = dir / "in.mp3";
    RunTool("lame --quiet -b 128 --add-id3v2 --tt 'A Title' --ta 'An Artist' --tl 'An Album' " + Quote(wav) + " " +
            Quote(mp3));
    return mp3;
}

// A Lyrics3 v2.00 tag of `size` bytes in all: its fields, their length in
// six digits, "LYRICS200".
std::string Lyrics3v2Tag(std::size_t size)
{
    const std::string head = "LYRICSBEGININD0000210";
    const std::size_t textSize = size - head.size() - 8 - 15;
    std::string text;
    while (text.size() < textSize) text += "[00:01.00]la la la\r\n";
    text.resize(textSize);
    char field[16];
    std::snprintf(field, sizeof field, "LYR%05zu", textSize);
    const std::string fields = head + field + text;
    char tail[24];
    std::snprintf(tail, sizeof tail, "%06zuLYRICS200", fields.size());
    return fields + tail;
}

void AppendLe32(std::string& bytes, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i) bytes += static_cast<char>(value >> (8 * i));
}

// An APEv2 tag with its header and footer holding one text item.
std::string ApeV2Tag(const std::string& key, const std::string& value)
{
    std::string item;
    AppendLe32(item, static_cast<std::uint32_t>(value.size()));
    AppendLe32(item, 0);
    item += key + '\0' + value;
    const auto frame = [&](std::uint32_t flags) {
        std::string bytes = "APETAGEX";
        AppendLe32(bytes, 2000);
        AppendLe32(bytes, static_cast<std::uint32_t>(item.size() + 32));
        AppendLe32(bytes, 1);
        AppendLe32(bytes, flags);
        return bytes + std::string(8, '\0');
    };
    return frame(0xA0000000u) + item + frame(0x80000000u);
}

// `count` MPEG-1 Layer I frames (288 kbit/s, 44.1 kHz, with CRC or without) of silence.
std::string LayerOneFrames(int count, bool crc = true)
{
    std::string frame(crc ? "\xFF\xFE\x90\x00" : "\xFF\xFF\x90\x00", 4);
    frame.resize(4 * (12000 * 288 / 44100), '\0');
    std::string bytes;
    for (int i = 0; i < count; ++i) bytes += frame;
    return bytes;
}

// Samples per channel that mpg123 decodes from `mp3`.
long DecodedSamples(const TempDir& dir, const std::string& mp3)
{
    const std::string wav = dir / "decoded.wav";
    RunTool("mpg123 -q -w " + Quote(wav) + " " + Quote(mp3));
    return std::stol(RunCommand("soxi -s " + Quote(wav)));
}

}  // namespace

TEST(Mp3Jobs, TaggedMp3IsMarkedWithItsTagsAndSurvivesDecodingAndReEncoding)
{
    TempDir dir;
    JobProbe probe;
    const std::string in = MakeTaggedMp3(dir, 40);
    const std::string out = dir / "out.mp3";
    const std::string inBytes = ReadFile(in);
    ASSERT_EQ(inBytes.substr(0, 3), "ID3");
    ASSERT_EQ(inBytes.substr(inBytes.size() - 128, 3), "TAG");

    const JobMessage end = probe.Embed(in, out, QEL_KIND_MP3);
    ASSERT_EQ(end.message, WM_WATERMARK_FINISHED) << std::hex << end.wParam;
    EXPECT_EQ(end.wParam, 1u);
    const std::string outBytes = ReadFile(out);
    const std::size_t tagSize = Id3v2Size(inBytes);
    EXPECT_EQ(outBytes.substr(0, tagSize), inBytes.substr(0, tagSize));
    EXPECT_EQ(outBytes.substr(outBytes.size() - 128), inBytes.substr(inBytes.size() - 128));
    EXPECT_EQ(MediaInfo(out), MediaInfo(in));

    EXPECT_EQ(probe.Detect(out, QEL_KIND_MP3), kPayload);
    EXPECT_EQ(probe.Detect(in, QEL_KIND_MP3), "");
    RunTool("mpg123 -q -w " + Quote(dir / "decoded.wav") + " " + Quote(out));
    EXPECT_EQ(probe.Detect(dir / "decoded.wav"), kPayload);
    RunTool("lame --quiet -b 128 " + Quote(dir / "decoded.wav") + " " + Quote(dir / "again.mp3") + " && mpg123 -q -w " +
            Quote(dir / "again.wav") + " " + Quote(dir / "again.mp3"));
    EXPECT_EQ(probe.Detect(dir / "again.wav"), kPayload);
}

TEST(Mp3Jobs, ShortOrBrokenMp3GivesOneErrorAndNoOutput)
{
    TempDir dir;
    JobProbe probe;
    const std::string good = MakeTaggedMp3(dir, 25);
    RunTool("lame --quiet -b 128 " + Quote(MakeNoiseWav(dir, "short.wav", 15)) + " " + Quote(dir / "short.mp3"));
    WriteRandomFile(dir / "garbage.bin", 6000);
    WriteFile(dir / "garbage.mp3", ReadFile(dir / "garbage.bin") + ReadFile(dir / "short.mp3"));
    WriteFile(dir / "empty.mp3", "");
    // An ID3v2 header that claims far more than the file holds.
    WriteFile(dir / "huge-tag.mp3", std::string("ID3\x04\0\0\x7F\x7F\x7F\x7F", 10) + ReadFile(dir / "short.mp3"));
    const std::pair<const char*, int32_t> cases[] = {
        {"short.mp3", QEL_STATUS_TOO_SHORT},
        {"garbage.mp3", 0},
        {"empty.mp3", 0},
        {"huge-tag.mp3", 0},
        {"missing.mp3", 0},
    };
    for (const auto& [name, code] : cases) {
        const JobMessage end = probe.Embed(dir / name, dir / "out.mp3", QEL_KIND_MP3);
        EXPECT_EQ(probe.Messages().size(), 1u) << name;
        EXPECT_EQ(end.message, WM_WATERMARK_ERROR) << name;
        if (code != 0) {
            EXPECT_EQ(static_cast<int32_t>(end.wParam), code) << name;
        }
        EXPECT_LT(static_cast<int32_t>(end.wParam), 0) << name;
        EXPECT_FALSE(FileExists(dir / "out.mp3")) << name;
        EXPECT_EQ(plenk::platform::RemoveTempLeftovers(dir.path(), {}), 0) << name << ": a temporary copy was left";
    }
    EXPECT_EQ(probe.Embed(good, dir / "out.mp3", QEL_KIND_MP3).message, WM_WATERMARK_FINISHED);
}

TEST(Mp3Jobs, VbrFilesAreMarkedAtTheirAverageRate)
{
    // Forty seconds are long enough for a mark at any rate. The copy takes
    // the average rate (V0: about 180 kbit/s), not that of lame's tag frame,
    // but not less than the 128 kbit/s the mark needs (V9: about 34).
    TempDir dir;
    JobProbe probe;
    const std::string wav = MakeNoiseWav(dir, "src.wav", 40);
    const std::pair<const char*, bool> cases[] = {{"-V0", true}, {"-V9", false}};
    for (const auto& [options, above128] : cases) {
        SCOPED_TRACE(options);
        const std::string in = dir / "in.mp3";
        const std::string out = dir / "out.mp3";
        RunTool("lame --quiet " + std::string(options) + " " + Quote(wav) + " " + Quote(in));
        const JobMessage end = probe.Embed(in, out, QEL_KIND_MP3);
        ASSERT_EQ(end.message, WM_WATERMARK_FINISHED) << std::hex << end.wParam;
        const int rate = std::stoi(RunCommand("mediainfo --Inform='Audio;%BitRate%' " + Quote(out)));
        EXPECT_EQ(rate > 128000, above128) << rate;
        EXPECT_EQ(probe.Detect(out, QEL_KIND_MP3), kPayload);
    }
}

TEST(Mp3Jobs, BlockCodecTwoMarksAStreamOfMp3Bytes)
{
    TempDir dir;
    JobProbe probe;
    const std::string wav = MakeNoiseWav(dir, "src48.wav", 30, "-r 48000 -c 2 -b 16");
    RunTool("lame --quiet -b 160 " + Quote(wav) + " " + Quote(dir / "in.mp3"));
    const std::string in = ReadFile(dir / "in.mp3");
    fnQel_SetEncodedInformation(kPayload, 32);
    ASSERT_EQ(fnQel_InitBlockCodec2(1, 4096), 1);
    const std::string marked = EncodeWithBlockCodecTwo(in);
    EXPECT_EQ(fnQel_UninitBlockCodec2(), 1);
    EXPECT_TRUE(probe.Messages().empty());
    WriteFile(dir / "marked.mp3", marked);
    EXPECT_EQ(MediaInfo(dir / "marked.mp3"), MediaInfo(dir / "in.mp3"));
    EXPECT_EQ(probe.Detect(dir / "marked.mp3", QEL_KIND_MP3), kPayload);
    EXPECT_EQ(DetectWithBlockCodecTwo(marked, 4096), kPayload);
}

TEST(Mp3Jobs, OnlyMinusOneStopsAnMp3Job)
{
    TempDir dir;
    JobProbe probe;
    const std::string in = MakeTaggedMp3(dir, 40);
    for (const int16_t word : {int16_t{0}, int16_t{-1}}) {
        probe.onMessage = [word](const JobMessage& m) {
            if (m.message == WM_WATERMARK_PROGRESS && m.wParam == 10) fnQel_SetRunStatus(word);
        };
        const std::string out = dir / ("out" + std::to_string(word) + ".mp3");
        const JobMessage end = probe.Embed(in, out, QEL_KIND_MP3);
        EXPECT_EQ(end.message, WM_WATERMARK_FINISHED) << word;
        const auto messages = probe.Messages();
        ASSERT_GE(messages.size(), 2u);
        int16_t status = 9;
        fnQel_GetRunStatus(&status);
        if (word == 0) {
            EXPECT_EQ(messages[messages.size() - 2].wParam, 100u);
            probe.onMessage = nullptr;
            EXPECT_EQ(probe.Detect(out, QEL_KIND_MP3), kPayload);
        } else {
            EXPECT_EQ(status, -1);
            EXPECT_LT(messages[messages.size() - 2].wParam, 100u);
            EXPECT_LT(ReadFile(out).size(), ReadFile(in).size() / 2);
            EXPECT_EQ(ReadFile(out).substr(0, 3), "ID3");
        }
    }
}

TEST(Mp3Jobs, AJoinedStreamOfTwoFormatsIsRefusedAndNothingIsWritten)
{
    TempDir dir;
    JobProbe probe;
    const std::string a = ReadFile(NoiseMp3(dir, "a", 25, "-r 48000 -c 2 -b 16", 192));
    const std::string b = ReadFile(NoiseMp3(dir, "b", 20, "-r 44100 -c 2 -b 16", 192));
    const std::string m = ReadFile(NoiseMp3(dir, "m", 25, "-r 44100 -c 1 -b 16", 192));
    const std::pair<const char*, std::string> cases[] = {
        {"48 kHz, then 44.1 kHz", a + b},
        {"mono, then stereo", m + b},
    };
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        WriteFile(dir / "joined.mp3", bytes);
        const JobMessage end = probe.Embed(dir / "joined.mp3", dir / "out.mp3", QEL_KIND_MP3);
        EXPECT_EQ(end.message, WM_WATERMARK_ERROR);
        EXPECT_EQ(static_cast<int32_t>(end.wParam), QEL_STATUS_FORMAT_CHANGES) << std::hex << end.wParam;
        EXPECT_FALSE(FileExists(dir / "out.mp3"));
        EXPECT_EQ(plenk::platform::RemoveTempLeftovers(dir.path(), {}), 0) << "a temporary copy was left";
        JobMessage detected{};
        EXPECT_EQ(probe.Detect(dir / "joined.mp3", QEL_KIND_MP3, 44100, 2, &detected), "");
        EXPECT_EQ(detected.message, WM_WATERMARK_ERROR);
        EXPECT_EQ(static_cast<int32_t>(detected.wParam), QEL_STATUS_FORMAT_CHANGES) << std::hex << detected.wParam;
    }
}

TEST(Mp3Jobs, AnInfoHeaderThatDoesNotFitTheFileDecidesNeitherLengthNorRate)
{
    // lame's Info frame: frame count 44 bytes and byte count 48 bytes into the file.
    TempDir dir;
    JobProbe probe;
    RunTool("lame --quiet -b 128 " + Quote(MakeNoiseWav(dir, "src.wav", 23)) + " " + Quote(dir / "src.mp3"));
    const std::string honest = ReadFile(dir / "src.mp3");
    ASSERT_EQ(honest.substr(36, 4), "Info");
    const auto lie = [&](std::size_t at, std::uint32_t value) {
        std::string bytes = honest;
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (24 - 8 * i));
        return bytes;
    };
    const std::pair<const char*, std::string> cases[] = {
        {"one frame", lie(44, 1)},
        {"0xFFFFFFFF bytes", lie(48, 0xFFFFFFFF)},
    };
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        WriteFile(dir / "in.mp3", bytes);
        const JobMessage end = probe.Embed(dir / "in.mp3", dir / "out.mp3", QEL_KIND_MP3);
        ASSERT_EQ(end.message, WM_WATERMARK_FINISHED) << std::hex << end.wParam;
        // The copy is CBR with an Info frame of its own: the same rate gives nearly the same size.
        const double ratio = static_cast<double>(ReadFile(dir / "out.mp3").size()) / honest.size();
        EXPECT_NEAR(ratio, 1.0, 0.02);
        EXPECT_EQ(probe.Detect(dir / "out.mp3", QEL_KIND_MP3), kPayload);
    }
}

TEST(Mp3Jobs, EverySampleRateIsMarkedAtItsTablesRateAndPlaysAsLongAsItsSource)
{
    // MPEG-2.5 rates reach 64 kbit/s at most: no copy of them can be 128,
    // and at 32 or 40 kbit/s the mark does not always survive. Every copy
    // plays as long as its source to within one frame (576 samples at the
    // MPEG-2 and 2.5 rates, 1152 at MPEG-1): no silence is added at its end.
    TempDir dir;
    JobProbe probe;
    for (const Mp3RateCase& c : kMp3RateCases) {
        const std::string format = SoxFormat(c);
        SCOPED_TRACE(format);
        const std::string in = NoiseMp3(dir, "in", 30, format, c.kbps);
        const std::string out = dir / "out.mp3";
        const JobMessage end = probe.Embed(in, out, QEL_KIND_MP3);
        ASSERT_EQ(end.message, WM_WATERMARK_FINISHED) << std::hex << end.wParam;
        EXPECT_EQ(MediaInfo(out), CopyMediaInfo(c));
        const long frame = c.rate < 32000 ? 576 : 1152;
        EXPECT_NEAR(DecodedSamples(dir, out), DecodedSamples(dir, in), frame);
        EXPECT_EQ(probe.Detect(out, QEL_KIND_MP3), kPayload);
    }
}

TEST(Mp3Jobs, BlockCodecTwoStopsAtAChangeOfFormat)
{
    TempDir dir;
    JobProbe probe;
    const std::string in = ReadFile(NoiseMp3(dir, "a", 5, "-r 48000 -c 2 -b 16", 160)) +
                           ReadFile(NoiseMp3(dir, "b", 5, "-r 44100 -c 1 -b 16", 160));
    fnQel_SetEncodedInformation(kPayload, 32);
    ASSERT_EQ(fnQel_InitBlockCodec2(1, 4096), 1);
    const std::size_t written = EncodeWithBlockCodecTwo(in).size();
    int32_t status = 0;
    fnQel_GetLastStatus(&status);
    EXPECT_EQ(status, QEL_STATUS_FORMAT_CHANGES) << std::hex << status;
    EXPECT_LT(written, ReadFile(dir / "a.mp3").size() + 8192) << "the second part was encoded as the first";
    fnQel_UninitBlockCodec2();
}

TEST(Mp3Jobs, BytesOfNoFrameAfterOrAmongTheFramesAreSkippedOnEmbedAndDetect)
{
    // Tags and padding behind the audio are no frames: the audio ends at the
    // last frame, however many bytes follow it. Random bytes in the middle
    // hold a stray frame header of another rate for some seeds (5 and 8
    // here); a lone frame in junk is no change of format, and three frames of
    // another format in a row never stand in 900 random bytes: every seed is
    // marked.
    TempDir dir;
    JobProbe probe;
    const std::string tagged = ReadFile(MakeTaggedMp3(dir, 30));
    ASSERT_EQ(tagged.substr(tagged.size() - 128, 3), "TAG");
    const std::string untagged = ReadFile(NoiseMp3(dir, "plain", 25, "-r 44100 -c 2 -b 16", 128));
    struct Case {
        std::string what;
        std::string bytes;
        bool sameLength;  // junk inside cuts into a frame or two
    };
    std::vector<Case> cases = {
        {"a Lyrics3v2 tag of 3,000 bytes before the ID3v1 tag",
         tagged.substr(0, tagged.size() - 128) + Lyrics3v2Tag(3000) + tagged.substr(tagged.size() - 128), true},
        {"2 KiB of zeros at the end", untagged + std::string(2048, '\0'), true},
    };
    for (unsigned seed = 0; seed < 10; ++seed) {
        std::string bytes = untagged;
        bytes.insert(bytes.size() / 2, RandomBytes(900, seed));
        cases.push_back({"900 random bytes inside, seed " + std::to_string(seed), bytes, false});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string in = dir / "in.mp3";
        const std::string out = dir / "out.mp3";
        WriteFile(in, c.bytes);
        const JobMessage end = probe.Embed(in, out, QEL_KIND_MP3);
        ASSERT_EQ(end.message, WM_WATERMARK_FINISHED) << std::hex << end.wParam;
        EXPECT_EQ(probe.Detect(out, QEL_KIND_MP3), kPayload);
        JobMessage detected{};
        EXPECT_EQ(probe.Detect(in, QEL_KIND_MP3, 44100, 2, &detected), "");
        EXPECT_EQ(detected.message, WM_WATERMARK_FINISHED) << std::hex << detected.wParam;
        // The copy plays as long as the source.
        if (c.sameLength) {
            EXPECT_NEAR(DecodedSamples(dir, out), DecodedSamples(dir, in), 1152);
        }
    }
}

TEST(Mp3Jobs, NoiseAt128KbpsIsMarkedAndReadsBack)
{
    // 40 s of sox noise at 128 kbit/s; some of these lose too much of the
    // marked band when copied at 128 kbit/s and need a higher rate.
    TempDir dir;
    JobProbe probe;
    struct Case {
        const char* noise;
        int skip;  // seconds of sox's repeatable noise left out: another signal each
    };
    const Case cases[] = {{"pinknoise", 0},  {"pinknoise", 3},  {"pinknoise", 11},
                          {"brownnoise", 28}, {"whitenoise", 0}, {"whitenoise", 5}};
    for (const auto& [noise, skip] : cases) {
        SCOPED_TRACE(std::string(noise) + " from " + std::to_string(skip) + " s");
        Sox("-n -r 44100 -c 2 -b 16 " + Quote(dir / "src.wav") + " synth " + std::to_string(40 + skip) + " " + noise +
            " vol 0.3 trim " + std::to_string(skip));
        RunTool("lame --quiet -b 128 " + Quote(dir / "src.wav") + " " + Quote(dir / "in.mp3"));
        const JobMessage end = probe.Embed(dir / "in.mp3", dir / "out.mp3", QEL_KIND_MP3);
        ASSERT_EQ(end.message, WM_WATERMARK_FINISHED) << QelStatusText(static_cast<int32_t>(end.wParam));
        EXPECT_EQ(probe.Detect(dir / "out.mp3", QEL_KIND_MP3), kPayload);
    }
}

TEST(Mp3Jobs, AStrayFrameOfAnotherRateBeforeTheStreamIsSkippedAndTheWholeStreamMarked)
{
    // One 48 kHz frame (lame's second; the first is its Info frame) in front
    // of a 44.1 kHz stream, as a cut from another file leaves it.
    TempDir dir;
    JobProbe probe;
    const std::string other = ReadFile(NoiseMp3(dir, "other", 2, "-r 48000 -c 2 -b 16", 192));
    const std::size_t frame = 144 * 192000 / 48000;
    const std::string plain = NoiseMp3(dir, "plain", 25, "-r 44100 -c 2 -b 16", 128);
    WriteFile(dir / "in.mp3", other.substr(frame, frame) + ReadFile(plain));
    const JobMessage end = probe.Embed(dir / "in.mp3", dir / "out.mp3", QEL_KIND_MP3);
    ASSERT_EQ(end.message, WM_WATERMARK_FINISHED) << QelStatusText(static_cast<int32_t>(end.wParam));
    EXPECT_EQ(MediaInfo(dir / "out.mp3"), "44100 2 128000\n");
    EXPECT_NEAR(DecodedSamples(dir, dir / "out.mp3"), DecodedSamples(dir, plain), 2 * 1152);
    EXPECT_EQ(probe.Detect(dir / "out.mp3", QEL_KIND_MP3), kPayload);
}

TEST(Mp3Jobs, MpegAudioThatIsNoLayerThreeWithBitRatesIsRefusedWithItsOwnText)
{
    TempDir dir;
    JobProbe probe;
    const std::string wav = MakeNoiseWav(dir, "src.wav", 25);
    RunTool("lame --quiet --freeformat -b 128 " + Quote(wav) + " " + Quote(dir / "free.mp3"));
    RunTool("ffmpeg -v error -i " + Quote(wav) + " -c:a mp2 -b:a 192k -f mp2 " + Quote(dir / "layer2.mp3"));
    WriteFile(dir / "layer1.mp3", LayerOneFrames(3000));
    WriteFile(dir / "layer1-nocrc.mp3", LayerOneFrames(3000, false));
    const std::pair<const char*, int32_t> cases[] = {
        {"free.mp3", QEL_STATUS_FREE_FORMAT},
        {"layer2.mp3", QEL_STATUS_NOT_LAYER3},
        {"layer1.mp3", QEL_STATUS_NOT_LAYER3},
        {"layer1-nocrc.mp3", QEL_STATUS_NOT_LAYER3},
    };
    for (const auto& [name, code] : cases) {
        SCOPED_TRACE(name);
        const JobMessage end = probe.Embed(dir / name, dir / "out.mp3", QEL_KIND_MP3);
        EXPECT_EQ(end.message, WM_WATERMARK_ERROR);
        EXPECT_EQ(static_cast<int32_t>(end.wParam), code) << QelStatusText(static_cast<int32_t>(end.wParam));
        EXPECT_FALSE(FileExists(dir / "out.mp3"));
        JobMessage detected{};
        EXPECT_EQ(probe.Detect(dir / name, QEL_KIND_MP3, 44100, 2, &detected), "");
        EXPECT_EQ(static_cast<int32_t>(detected.wParam), code);
    }
    EXPECT_NE(std::string(QelStatusText(QEL_STATUS_FREE_FORMAT)).find("free-format"), std::string::npos);
    EXPECT_NE(std::string(QelStatusText(QEL_STATUS_NOT_LAYER3)).find("Layer I or II"), std::string::npos);
    EXPECT_NE(std::string(QelStatusText(QEL_STATUS_NO_MP3_FRAME)).find("not an MP3"), std::string::npos);
}

TEST(Mp3Jobs, EveryTagAfterTheAudioGoesToTheCopyAsItStands)
{
    TempDir dir;
    JobProbe probe;
    const std::string audio = ReadFile(NoiseMp3(dir, "plain", 25, "-r 44100 -c 2 -b 16", 128));
    std::string id3v1 = "TAGA Title";
    id3v1.resize(128, '\0');
    const std::string ape = ApeV2Tag("Title", "A Title");
    const std::string lyrics = Lyrics3v2Tag(3151);
    const std::string id3v24 = FootedId3v24Tag(Id3v2TextFrame("TIT2", "A Title"));
    const std::pair<const char*, std::string> cases[] = {
        {"ID3v2.4 with its footer", id3v24},
        {"APEv2, ID3v2.4 with its footer, ID3v1", ape + id3v24 + id3v1},
        {"APEv2, ID3v1", ape + id3v1},
        {"Lyrics3v2, ID3v1", lyrics + id3v1},
        {"Lyrics3v2, APEv2, ID3v1", lyrics + ape + id3v1},
        {"APEv2 alone", ape},
    };
    for (const auto& [what, tail] : cases) {
        SCOPED_TRACE(what);
        WriteFile(dir / "in.mp3", audio + tail);
        const JobMessage end = probe.Embed(dir / "in.mp3", dir / "out.mp3", QEL_KIND_MP3);
        ASSERT_EQ(end.message, WM_WATERMARK_FINISHED) << QelStatusText(static_cast<int32_t>(end.wParam));
        const std::string out = ReadFile(dir / "out.mp3");
        ASSERT_GT(out.size(), tail.size());
        EXPECT_TRUE(out.compare(out.size() - tail.size(), tail.size(), tail) == 0)
            << "the copy does not end in the source's " << tail.size() << " bytes of tags";
        EXPECT_EQ(probe.Detect(dir / "out.mp3", QEL_KIND_MP3), kPayload);
    }
}

TEST(Mp3Jobs, BlockCodecTwoStartsOnAFirstPieceOfFewerThanThreeFrames)
{
    // Two whole frames and part of a third in the first piece, or part of the
    // first alone: the cut frame is the stream going on. So is a front tag
    // that runs on past the first pieces. Detection reads the copy behind
    // the source's front tag, in the same pieces.
    TempDir dir;
    JobProbe probe;
    struct Case {
        const char* format;
        int kbps;
        std::size_t piece;
        const char* lameOptions;
    };
    const Case cases[] = {
        {"-r 32000 -c 2 -b 16", 320, 4096, ""},
        {"-r 44100 -c 2 -b 16", 256, 2048, ""},
        {"-r 44100 -c 2 -b 16", 128, 1000, ""},
        {"-r 32000 -c 2 -b 16", 320, 1000, ""},
        {"-r 44100 -c 2 -b 16", 128, 1000, "--pad-id3v2-size 2048"},
    };
    for (const auto& [format, kbps, piece, lameOptions] : cases) {
        SCOPED_TRACE(std::string(format) + " at " + std::to_string(kbps) + " in " + std::to_string(piece) + " " +
                     lameOptions);
        const std::string in = ReadFile(NoiseMp3(dir, "in", 25, format, kbps, lameOptions));
        const std::string frontTag = in.substr(0, in.compare(0, 3, "ID3") == 0 ? Id3v2Size(in) : 0);
        ASSERT_EQ(frontTag.size() > piece, *lameOptions != 0) << frontTag.size();
        fnQel_SetEncodedInformation(kPayload, 32);
        ASSERT_EQ(fnQel_InitBlockCodec2(1, static_cast<int32_t>(piece)), 1);
        const std::string marked = EncodeWithBlockCodecTwo(in, piece);
        int32_t status = 0;
        fnQel_GetLastStatus(&status);
        EXPECT_EQ(status, 0) << QelStatusText(status);
        fnQel_UninitBlockCodec2();
        EXPECT_GT(marked.size(), in.size() / 2);
        if (marked.empty()) continue;
        WriteFile(dir / "marked.mp3", marked);
        EXPECT_EQ(probe.Detect(dir / "marked.mp3", QEL_KIND_MP3), kPayload);
        EXPECT_EQ(DetectWithBlockCodecTwo(frontTag + marked, piece), kPayload);
    }
}

TEST(Mp3Jobs, ATagSizeOverTheAudioIsNotBelievedAndTheCopyKeepsTheTrueLength)
{
    // An ID3v2 tag between the frames, an APE footer and a Lyrics3 v2 end
    // after them, each with a size that covers frames: the frames are marked
    // once, at the source's length, and no bytes of the source stand twice.
    TempDir dir;
    JobProbe probe;
    const std::string a = ReadFile(NoiseMp3(dir, "a", 12, "-r 44100 -c 2 -b 16", 128));
    const std::string b = ReadFile(NoiseMp3(dir, "b", 13, "-r 44100 -c 2 -b 16", 128));
    const std::string c = ReadFile(NoiseMp3(dir, "c", 5, "-r 44100 -c 2 -b 16", 128));
    // What the frames play; each join keeps the later file's tag frame, delay
    // and padding (some 3,800 samples), far from the 5 s a believed size moves.
    long samples = 0;
    for (const char* part : {"a.mp3", "b.mp3", "c.mp3"}) samples += DecodedSamples(dir, dir / part);
    const std::pair<const char*, std::string> cases[] = {
        {"an ID3v2 tag between the frames claiming more than the file", a + Id3v2Header(0x0FFFFFFF) + b + c},
        {"an ID3v2 tag between the frames claiming 6 s of them", a + Id3v2Header(100000) + b + c},
        {"an APE footer claiming the last 5 s", a + b + c + ApeFooterOnly(static_cast<std::uint32_t>(c.size() + 32))},
        {"a Lyrics3 v2 size leading to LYRICSBEGIN 5 s before the end", a + b + AroundLyrics3v2(c)},
    };
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        WriteFile(dir / "in.mp3", bytes);
        const JobMessage end = probe.Embed(dir / "in.mp3", dir / "out.mp3", QEL_KIND_MP3);
        EXPECT_EQ(end.message, WM_WATERMARK_FINISHED) << QelStatusText(static_cast<int32_t>(end.wParam));
        if (end.message != WM_WATERMARK_FINISHED) continue;
        EXPECT_NEAR(DecodedSamples(dir, dir / "out.mp3"), samples, 44100 / 4);
        EXPECT_LT(ReadFile(dir / "out.mp3").size(), bytes.size() + 8192) << "bytes of the source stand twice";
        EXPECT_EQ(probe.Detect(dir / "out.mp3", QEL_KIND_MP3), kPayload);
    }
}
