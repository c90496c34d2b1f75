// File jobs through the C interface on audio made by sox and lame.
#include "platform/fs/TempFile.h"
#include "platform/fs/TempSweeps.h"
#include "tests/support/SmallFileSystem.h"
#include "tests/support/SpecialFiles.h"
#include "tests/watermark/QelDll/JobProbe.h"
#include "tests/watermark/QelDll/Mp3TestTools.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <future>
#include <gtest/gtest.h>
#include <thread>

using namespace plenk::test;

namespace {

// Runs watermark embed and detect jobs through the C interface on audio generated in a temporary
// folder, then checks the job's messages, its status codes and the bytes of the files it wrote. A
// JobProbe starts a job, collects its messages and hands back the end message or the detected
// payload. The small RIFF helpers build and take apart WAV files byte by byte, so sizes and chunk
// order are checked without the library's own reader. Tests that must overlap jobs, or shut the
// library down during one, call the C functions directly in the order payload, codec, run.
std::uint32_t Le32(const std::string& bytes, std::size_t at)
{
    std::uint32_t v = 0;
    // Starts at the highest byte, so the first one in the file ends up lowest. The cast to an
    // unsigned byte matters where char is signed: 0xFF would otherwise widen to 0xFFFFFFFF and
    // overwrite the bytes already gathered.
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(bytes[at + i]);
    return v;
}

// The inverse of Le32: each cast keeps only the low eight bits of the shifted value, so 0x7FFFFFF0
// becomes the bytes F0 FF FF 7F.
std::string Le32Text(std::uint32_t v)
{
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i) out[i] = static_cast<char>(v >> (8 * i));
    return out;
}

// The size field counts the body without its pad byte: a body of 1027 bytes gets size 1027 but
// takes 8 + 1027 + 1 = 1036 bytes in the file.
std::string Chunk(const std::string& id, const std::string& body)
{
    std::string out = id + Le32Text(static_cast<std::uint32_t>(body.size())) + body;
    if (body.size() % 2) out += '\0';
    return out;
}

// Progress messages with rising percents, then exactly one end message.
void ExpectWellOrdered(const std::vector<JobMessage>& messages)
{
    // Leaves this helper before back() could touch an empty list. It does not end the calling
    // test, which goes on after the failure.
    ASSERT_FALSE(messages.empty());
    std::uint32_t last = 0;
    for (std::size_t i = 0; i + 1 < messages.size(); ++i) {
        EXPECT_EQ(messages[i].message, WM_WATERMARK_PROGRESS) << "message " << i;
        // With last starting at 0, a message of 0 percent fails just as a repeated or falling one
        // does. A job that sends nothing but its end message passes, as the loop then never runs.
        EXPECT_GT(messages[i].wParam, last);
        last = messages[i].wParam;
    }
    EXPECT_NE(messages.back().message, WM_WATERMARK_PROGRESS);
}

}  // namespace

TEST(FileJobs, WavEmbedThenDetectGivesThePayloadBackInTheSameFormat)
{
    TempDir dir;
    JobProbe probe;
    const std::string in = MakeNoiseWav(dir, "in.wav", 30);
    const std::string out = dir / "out.wav";
    // Starts at a value that is not the expected 0, so the check below also proves that the
    // finished message reached the handler and that the status could be read there. It is atomic
    // because the handler does not run on the test's thread.
    std::atomic<int> statusInHandler{99};
    probe.onMessage = [&](const JobMessage& m) {
        int16_t status = 99;
        if (m.message == WM_WATERMARK_FINISHED && fnQel_GetRunStatus(&status)) statusInHandler = status;
    };
    const JobMessage end = probe.Embed(in, out);
    EXPECT_EQ(end.message, WM_WATERMARK_FINISHED);
    EXPECT_EQ(end.wParam, 1u);
    EXPECT_EQ(statusInHandler.load(), 0);
    ExpectWellOrdered(probe.Messages());
    EXPECT_EQ(probe.Messages()[probe.Messages().size() - 2].wParam, 100u);
    EXPECT_EQ(SoxInfo(out), SoxInfo(in));
    // The format is equal but the bytes are not: without this check an embed that merely copied
    // its input would get as far as the detection.
    EXPECT_NE(Md5sum(out), Md5sum(in));

    EXPECT_EQ(probe.Detect(out), kPayload);
    uint16_t detected = 0;
    fnQel_GetDetectedStatus(&detected);
    EXPECT_EQ(detected, 1);
    // A finished detection carries 0 in wParam, where the finished embed above carried 1.
    EXPECT_EQ(probe.End().wParam, 0u);
    EXPECT_EQ(probe.Detect(in), "");
    fnQel_GetDetectedStatus(&detected);
    EXPECT_EQ(detected, 0);

    // A decode run without a new set-up starts with the detected word cleared.
    EXPECT_EQ(probe.Detect(out), kPayload);
    probe.Reset();
    // Calls the decode directly, and on the unmarked input: the detection just before left the
    // detected word at 1, so a word that was not cleared at the start would still read 1 here.
    EXPECT_EQ(fnQel_RunFileDecode(in.c_str(), QEL_KIND_WAV, 44100, 2), 1);
    ASSERT_TRUE(probe.WaitForEnd());
    fnQel_GetDetectedStatus(&detected);
    EXPECT_EQ(detected, 0);
    // Filled with a text first, so the empty string below shows that the call wrote to the buffer
    // although it returned 0.
    char text[QEL_TEXT_LIMIT] = "x";
    EXPECT_EQ(fnQel_GetEncodedInformation(text), 0);
    EXPECT_STREQ(text, "");
}

// Linux lists each file mapped into the process here by its path, a loaded shared library
// included. The answer is for the whole process and not for one test, so a library loaded earlier
// and kept would already show.
static bool AudioLibraryLoaded() { return ReadFile("/proc/self/maps").find("libQelAudioLib") != std::string::npos; }

TEST(FileJobs, OnlyTheFirstMp3JobLoadsTheAudioLibrary)
{
    TempDir dir;
    JobProbe probe;
    const std::string in = MakeNoiseWav(dir, "in.wav", 23);
    ASSERT_EQ(probe.Embed(in, dir / "out.wav").message, WM_WATERMARK_FINISHED);
    EXPECT_EQ(probe.Detect(dir / "out.wav"), kPayload);
    // Checked after both a WAV embed and a WAV detection, so neither of them may pull the library
    // in. The MP3 detection below is then the first job here that can.
    EXPECT_FALSE(AudioLibraryLoaded());

    int status = -1;
    RunCommand("lame --quiet -b 192 " + Quote(dir / "out.wav") + " " + Quote(dir / "out.mp3"), &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(probe.Detect(dir / "out.mp3", QEL_KIND_MP3), kPayload);
    EXPECT_TRUE(AudioLibraryLoaded());
}

TEST(FileJobs, TwentyFourBitMonoAt48kHz)
{
    TempDir dir;
    JobProbe probe;
    // Three bytes a frame, where 16-bit stereo has four: sample width, channel count and rate all
    // differ from the usual test file at once.
    const std::string in = MakeNoiseWav(dir, "in.wav", 25, "-r 48000 -c 1 -b 24");
    const std::string out = dir / "out.wav";
    EXPECT_EQ(probe.Embed(in, out).message, WM_WATERMARK_FINISHED);
    EXPECT_EQ(SoxInfo(out), SoxInfo(in));
    EXPECT_EQ(probe.Detect(out), kPayload);
}

TEST(FileJobs, HeaderlessPcmEmbedThenDetect)
{
    TempDir dir;
    JobProbe probe;
    const std::string in = dir / "in.raw";
    const std::string out = dir / "out.raw";
    Sox("-n -t raw -e signed -b 16 -r 32000 -c 1 " + Quote(in) + " synth 30 pinknoise vol 0.3");
    // Nothing in a raw file tells its format, so the rate and channel count have to come with the
    // call, and the detections below must name the same ones.
    const JobMessage end = probe.Embed(in, out, QEL_KIND_PCM16, 32000, 1);
    EXPECT_EQ(end.message, WM_WATERMARK_FINISHED);
    ExpectWellOrdered(probe.Messages());
    // Equal sizes show that no header was put in front and no frame was lost: 30 s at 32000 mono
    // 16-bit samples a second is 1,920,000 bytes on both sides.
    EXPECT_EQ(ReadFile(out).size(), ReadFile(in).size());
    EXPECT_EQ(probe.Detect(out, QEL_KIND_PCM16, 32000, 1), kPayload);
    EXPECT_EQ(probe.Detect(in, QEL_KIND_PCM16, 32000, 1), "");
}

TEST(FileJobs, TwentyOneSecondsAreTooShortTwentyTwoAreMarked)
{
    TempDir dir;
    JobProbe probe;
    const std::string shortIn = MakeNoiseWav(dir, "21.wav", 21);
    // One second under the shortest length that is accepted. The refusal has to leave the folder
    // as it was, with neither an output nor a temporary copy beside it.
    const JobMessage tooShort = probe.Embed(shortIn, dir / "21-out.wav");
    EXPECT_EQ(tooShort.message, WM_WATERMARK_ERROR);
    EXPECT_EQ(static_cast<int32_t>(tooShort.wParam), QEL_STATUS_TOO_SHORT);
    EXPECT_FALSE(FileExists(dir / "21-out.wav"));
    EXPECT_EQ(plenk::platform::RemoveTempLeftovers(dir.path(), {}), 0) << "a temporary copy was left";

    const std::string exact = MakeNoiseWav(dir, "22.wav", 22);
    EXPECT_EQ(probe.Embed(exact, dir / "22-out.wav").message, WM_WATERMARK_FINISHED);
    EXPECT_EQ(SoxInfo(dir / "22-out.wav"), SoxInfo(exact));
    EXPECT_EQ(probe.Detect(dir / "22-out.wav"), kPayload);
}

TEST(FileJobs, DetectionReadsTwentySecondExcerptsAndRefusesOnlyWhatNoDecodeCanUse)
{
    // Embedding needs one whole mark and its lead-in; the detector needs a
    // sync and three quarters of a mark: 14.16 s at 32 digits.
    TempDir dir;
    JobProbe probe;
    const std::string marked = dir / "marked.wav";
    ASSERT_EQ(probe.Embed(MakeNoiseWav(dir, "in.wav", 60), marked).message, WM_WATERMARK_FINISHED);
    const std::string excerpt = dir / "excerpt.wav";
    const std::string mp3 = dir / "excerpt.mp3";
    // The starts are not whole seconds, so the detector has to find its place in the mark by
    // itself. The latest excerpt ends at 51.9 s, well inside the 60 s file.
    for (const char* start : {"3.7", "17.2", "31.9"}) {
        SCOPED_TRACE(start);
        Sox(Quote(marked) + " " + Quote(excerpt) + " trim " + start + " 20");
        EXPECT_EQ(probe.Detect(excerpt), kPayload);
        RunCommand("lame --quiet -b 192 " + Quote(excerpt) + " " + Quote(mp3));
        EXPECT_EQ(probe.Detect(mp3, QEL_KIND_MP3), kPayload);
    }
    // The two lengths lie on either side of the 14.16 s named above. The flag says whether the job
    // must refuse the excerpt as too short.
    const std::pair<const char*, bool> lengths[] = {{"13.9", true}, {"14.5", false}};
    for (const auto& [length, refused] : lengths) {
        SCOPED_TRACE(length);
        Sox(Quote(marked) + " " + Quote(excerpt) + " trim 3.7 " + length);
        RunCommand("lame --quiet -b 192 " + Quote(excerpt) + " " + Quote(mp3));
        for (const auto& [path, kind] : {std::pair{excerpt, QEL_KIND_WAV}, std::pair{mp3, QEL_KIND_MP3}}) {
            JobMessage end{};
            probe.Detect(path, kind, 44100, 2, &end);
            // Folds message and status into one bool. For 14.5 s this asks only that the job does
            // not end as too short; whether the payload was found is left open, so the returned
            // text is not looked at.
            EXPECT_EQ(end.message == WM_WATERMARK_ERROR && static_cast<int32_t>(end.wParam) == QEL_STATUS_TOO_SHORT,
                      refused)
                << path;
        }
    }
}

// The chunks of a RIFF WAVE body (after "WAVE"), id and body, in file order.
std::vector<std::pair<std::string, std::string>> ChunksOf(const std::string& file)
{
    std::vector<std::pair<std::string, std::string>> chunks;
    // Offset 12 skips "RIFF", its size and "WAVE". The condition asks for a full id and size, so
    // fewer than eight bytes left at the end are ignored.
    for (std::size_t at = 12; at + 8 <= file.size();) {
        const std::uint32_t size = Le32(file, at + 4);
        chunks.emplace_back(file.substr(at, 4), file.substr(at + 8, size));
        // Steps over the pad byte of an odd body as well. If the last chunk lacks its pad or is
        // cut short, substr gives what there is and this step passes the end, which stops the
        // loop.
        at += 8 + size + (size & 1);
    }
    return chunks;
}

TEST(FileJobs, EveryChunkLayoutIsMarkedLikeTheCanonicalOneAndKeepsItsChunks)
{
    TempDir dir;
    JobProbe probe;
    const std::string plain = ReadFile(MakeNoiseWav(dir, "plain.wav", 23));
    // The 24 bytes are the eight of the chunk header and the 16 of a plain PCM format. Together
    // with the data starting at 44, this relies on the generated file having the canonical 44-byte
    // header.
    const std::string fmt = plain.substr(12, 24);
    const std::string data = Chunk("data", plain.substr(44));
    const std::string list = Chunk("LIST", "INFOINAM\x05\0\0\0Song\0");  // odd size, padded
    const std::string cart = Chunk("cart", std::string(1027, 'c'));
    const std::string junk = Chunk("JUNK", std::string(28, '\0'));
    ASSERT_EQ(probe.Embed(dir / "plain.wav", dir / "plain-out.wav").message, WM_WATERMARK_FINISHED);
    // The marked samples of the canonical file are the reference for all the layouts: the order of
    // the chunks must not change a single sample of the result.
    const std::string markedData = ChunksOf(ReadFile(dir / "plain-out.wav")).back().second;
    ASSERT_EQ(markedData.size(), plain.size() - 44);
    // The first second carries no mark: it is the input's.
    EXPECT_EQ(markedData.substr(0, 44100 * 4), plain.substr(44, 44100 * 4));

    struct Layout {
        const char* name;
        std::string body;      // after "WAVE"
        std::string expected;  // the chunk ids of the output, in order
    };
    // Where data came before fmt the output has fmt first, while the other chunks keep their
    // places. The second layout ends in an odd LIST without its pad byte, so the file stops
    // exactly where the body does.
    const Layout layouts[] = {
        {"data before fmt", data + fmt, "fmt data"},
        {"data before fmt, a LIST last without its pad", data + fmt + list.substr(0, list.size() - 1), "fmt data LIST"},
        {"LIST before fmt", list + fmt + data, "LIST fmt data"},
        {"cart after data", fmt + data + cart, "fmt data cart"},
        {"JUNK first, odd LIST between", junk + fmt + list + data + cart, "JUNK fmt LIST data cart"},
    };
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        const std::string in = dir / "in.wav";
        const std::string out = dir / "out.wav";
        // The RIFF size leaves out its own eight bytes but counts "WAVE", hence 4 plus the chunks.
        // The output is held to the same rule below, as file size minus 8.
        WriteFile(in, "RIFF" + Le32Text(static_cast<std::uint32_t>(4 + layout.body.size())) + "WAVE" + layout.body);
        ASSERT_EQ(probe.Embed(in, out).message, WM_WATERMARK_FINISHED);
        const std::string written = ReadFile(out);
        EXPECT_EQ(Le32(written, 4), written.size() - 8);
        std::string ids;
        for (const auto& [id, body] : ChunksOf(written)) {
            ids += (ids.empty() ? "" : " ") + (id == "fmt " ? std::string("fmt") : id);
            // The samples are compared as a bool, so a failure does not print megabytes of data.
            // Other chunks are searched for in the input as id, size and body in one piece, so a
            // change to any of the three fails.
            if (id == "data")
                EXPECT_TRUE(body == markedData) << "the samples differ from the canonical file's";
            else
                EXPECT_NE(layout.body.find(id + Le32Text(static_cast<std::uint32_t>(body.size())) + body),
                          std::string::npos)
                    << id << " was changed";
        }
        EXPECT_EQ(ids, layout.expected);
        EXPECT_EQ(SoxInfo(out), SoxInfo(dir / "plain.wav"));
        EXPECT_EQ(probe.Detect(out), kPayload);
    }
}

// A WAV that ends before its data size (here inside a sample frame) is
// read to its last whole frame: the copy holds that much, marked.
TEST(FileJobs, ACutOffWavIsMarkedToItsLastWholeFrame)
{
    TempDir dir;
    JobProbe probe;
    const std::string whole = ReadFile(MakeNoiseWav(dir, "whole.wav", 30));
    // Keeps the header, 1,100,000 whole frames of four bytes and half of another: 4,400,046 bytes.
    // That is about 24.9 s, still long enough to be marked, while the header goes on claiming 30
    // s.
    const std::string cut = whole.substr(0, 44 + 4 * 1100000 + 2);
    WriteFile(dir / "cut.wav", cut);
    EXPECT_EQ(probe.Detect(dir / "cut.wav"), "");
    // An empty text alone could also come from a job that failed. The finished message shows that
    // the cut file was read and simply held no mark.
    EXPECT_EQ(probe.End().message, WM_WATERMARK_FINISHED);
    ASSERT_EQ(probe.Embed(dir / "cut.wav", dir / "out.wav").message, WM_WATERMARK_FINISHED);
    const std::string out = ReadFile(dir / "out.wav");
    EXPECT_EQ(out.size(), 44u + 4 * 1100000);
    EXPECT_EQ(out.substr(0, 4), "RIFF");
    // The data size is the one really written, 4,400,000, and not the larger one copied from the
    // input's header. The two bytes of the broken frame are gone.
    EXPECT_EQ(Le32(out, 40), 4u * 1100000);
    EXPECT_EQ(probe.Detect(dir / "out.wav"), kPayload);
}

TEST(FileJobs, AStreamedWavIsReadToTheEndOfTheFileAndRf64StaysRefused)
{
    TempDir dir;
    JobProbe probe;
    const std::string source = MakeNoiseWav(dir, "source.wav", 25);
    const std::string plain = ReadFile(source);
    // A pipe cannot be rewound, so ffmpeg cannot go back to fill in the sizes and leaves
    // 0xFFFFFFFF in them.
    RunCommand("ffmpeg -v error -i " + Quote(source) + " -f wav pipe: > " + Quote(dir / "piped.wav"));
    const std::string piped = ReadFile(dir / "piped.wav");
    ASSERT_EQ(Le32(piped, 4), 0xFFFFFFFFu) << "ffmpeg no longer writes the placeholder";
    // The second stream is pieced together from the plain file: bytes 8 to 39 run from "WAVE" to
    // the id "data", and a zero takes the place of the size on either side of them.
    const std::pair<const char*, std::string> streams[] = {
        {"ffmpeg to a pipe: RIFF and data sizes 0xFFFFFFFF", piped},
        {"RIFF and data sizes 0", "RIFF" + Le32Text(0) + plain.substr(8, 32) + Le32Text(0) + plain.substr(44)},
    };
    for (const auto& [what, bytes] : streams) {
        SCOPED_TRACE(what);
        WriteFile(dir / "in.wav", bytes);
        EXPECT_EQ(probe.Detect(dir / "in.wav"), "");
        EXPECT_EQ(probe.End().message, WM_WATERMARK_FINISHED);
        ASSERT_EQ(probe.Embed(dir / "in.wav", dir / "out.wav").message, WM_WATERMARK_FINISHED);
        const std::string out = ReadFile(dir / "out.wav");
        // The output is an ordinary file with its true size, whatever placeholder the input
        // carried.
        EXPECT_EQ(Le32(out, 4), out.size() - 8);
        EXPECT_EQ(SoxInfo(dir / "out.wav"), SoxInfo(source));
        EXPECT_EQ(probe.Detect(dir / "out.wav"), kPayload);
        RunCommand("ffmpeg -v error -i " + Quote(dir / "out.wav") + " -f wav pipe: > " + Quote(dir / "out-piped.wav"));
        EXPECT_EQ(probe.Detect(dir / "out-piped.wav"), kPayload);
    }

    // RF64 also puts 0xFFFFFFFF in its 32-bit size fields but keeps the real sizes in a chunk of
    // its own. It must be refused by its id and not be taken for a stream of unknown length.
    RunCommand("ffmpeg -v error -i " + Quote(source) + " -rf64 always " + Quote(dir / "rf64.wav"));
    const JobMessage end = probe.Embed(dir / "rf64.wav", dir / "rf64-out.wav");
    EXPECT_EQ(end.message, WM_WATERMARK_ERROR);
    EXPECT_EQ(static_cast<int32_t>(end.wParam), QEL_STATUS_OPEN_FAILED);
    EXPECT_FALSE(FileExists(dir / "rf64-out.wav"));
}

TEST(FileJobs, BytesBehindTheRiffStayBehindItUnchanged)
{
    TempDir dir;
    JobProbe probe;
    const std::string plain = ReadFile(MakeNoiseWav(dir, "plain.wav", 23));
    const std::string body = plain.substr(12);
    const std::string list = Chunk("LIST", "INFOINAM\x05\0\0\0Song\0");
    // ID3v1: "TAG", title, artist, album, year, comment, genre.
    const auto id3v1 = [](const std::string& title) {
        std::string tag = "TAG" + title;
        // Fills the tag with zeros to 127 bytes; the genre byte makes it the 128 that an ID3v1 tag
        // has.
        tag.resize(127, '\0');
        return tag + '\x0D';
    };
    struct Layout {
        const char* name;
        std::string chunks;  // after "WAVE", counted in the RIFF size
        std::string behind;  // after the RIFF
        const char* expected;
    };
    // Read as a chunk, each tag looks different. "Title" gives the id "TAGT" and a huge size from
    // "itle", the empty title gives size 0, and "T\x01\0\0\0" gives a believable size of 1. A
    // reader that walked on past the RIFF's end could take the last two for real chunks. The
    // explicit length 5 keeps the zeros in that title.
    const Layout layouts[] = {
        {"an ID3v1 tag behind the data", body, id3v1("Title"), "fmt data"},
        {"an ID3v1 tag behind a LIST", body + list, id3v1("Title"), "fmt data LIST"},
        {"an ID3v1 tag with an empty title", body, id3v1(""), "fmt data"},
        {"a tag whose title makes a small chunk size", body, id3v1(std::string("T\x01\0\0\0", 5)), "fmt data"},
        {"nothing behind", body + list, "", "fmt data LIST"},
    };
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        const std::string riff =
            "RIFF" + Le32Text(static_cast<std::uint32_t>(4 + layout.chunks.size())) + "WAVE" + layout.chunks;
        WriteFile(dir / "in.wav", riff + layout.behind);
        ASSERT_EQ(probe.Embed(dir / "in.wav", dir / "out.wav").message, WM_WATERMARK_FINISHED);
        const std::string written = ReadFile(dir / "out.wav");
        const std::size_t riffEnd = 8 + Le32(written, 4);
        // Everything after the end that the header declares must be the tag and nothing else, so
        // the RIFF size must not have grown to take it in.
        ASSERT_EQ(riffEnd + layout.behind.size(), written.size());
        EXPECT_TRUE(written.substr(riffEnd) == layout.behind) << "the bytes behind the RIFF were changed";
        std::string ids;
        // Only the RIFF itself is parsed, as the tag's bytes would otherwise be listed as a chunk.
        for (const auto& chunk : ChunksOf(written.substr(0, riffEnd)))
            ids += (ids.empty() ? "" : " ") + (chunk.first == "fmt " ? std::string("fmt") : chunk.first);
        EXPECT_EQ(ids, layout.expected);
        EXPECT_EQ(probe.Detect(dir / "out.wav"), kPayload);
    }
}

TEST(FileJobs, StoppedEmbedEndsWithFinishedAndAValidHeader)
{
    TempDir dir;
    JobProbe probe;
    const std::string in = MakeNoiseWav(dir, "in.wav", 60);
    probe.onMessage = [](const JobMessage& m) {
        // Asks for the stop from within the job's own message, so it takes effect at a known point
        // and not after some delay. It waits for a message of exactly 20 percent.
        if (m.message == WM_WATERMARK_PROGRESS && m.wParam == 20) fnQel_SetRunStatus(-1);
    };
    const JobMessage end = probe.Embed(in, dir / "out.wav");
    EXPECT_EQ(end.message, WM_WATERMARK_FINISHED);
    int16_t status = 0;
    fnQel_GetRunStatus(&status);
    // A stopped job ends with the same message as a completed one. The run status tells them
    // apart: -1 here, 0 after a full run.
    EXPECT_EQ(status, -1);
    const std::string out = ReadFile(dir / "out.wav");
    ASSERT_GT(out.size(), 44u);
    // Both size fields must fit the shortened file, so they have to be settled after the stop and
    // not taken from the input's length.
    EXPECT_EQ(Le32(out, 40), out.size() - 44);
    EXPECT_EQ(Le32(out, 4), out.size() - 8);
    EXPECT_LT(out.size(), ReadFile(in).size());
}

TEST(FileJobs, BadInputGivesOneErrorNoOutputAndTheLibraryStaysReady)
{
    TempDir dir;
    JobProbe probe;
    WriteFile(dir / "empty.wav", "");
    WriteFile(dir / "text.wav", "hello, this is not audio at all\n");
    // Twenty bytes end just behind the size field of the format chunk, so the chunk is announced
    // but has no body.
    WriteFile(dir / "header-only.wav", ReadFile(MakeNoiseWav(dir, "x.wav", 1)).substr(0, 20));
    const std::string plain = ReadFile(MakeNoiseWav(dir, "y.wav", 25));
    std::string hugeFmt = plain;
    hugeFmt.replace(16, 4, Le32Text(0x7FFFFFF0u));  // a format chunk claiming 2 GiB
    WriteFile(dir / "huge-fmt.wav", hugeFmt);
    std::string zeroRate = plain;
    // Offset 24 is the sample rate in the canonical header.
    zeroRate.replace(24, 4, Le32Text(0));
    WriteFile(dir / "zero-rate.wav", zeroRate);
    MakeNoiseWav(dir, "three.wav", 25, "-r 44100 -c 3 -b 16");
    MakeNoiseWav(dir, "float.wav", 25, "-r 44100 -c 2 -e floating-point -b 32");
    MakeNoiseWav(dir, "eight.wav", 25, "-r 44100 -c 2 -b 8");
    // A file that is missing or cannot be understood gives the open failure. A well-formed WAV
    // whose sample format or channel count is not handled gives the unsupported status.
    const std::pair<const char*, int32_t> cases[] = {
        {"empty.wav", QEL_STATUS_OPEN_FAILED},       {"text.wav", QEL_STATUS_OPEN_FAILED},
        {"header-only.wav", QEL_STATUS_OPEN_FAILED}, {"huge-fmt.wav", QEL_STATUS_OPEN_FAILED},
        {"zero-rate.wav", QEL_STATUS_OPEN_FAILED},   {"missing.wav", QEL_STATUS_OPEN_FAILED},
        {"three.wav", QEL_STATUS_UNSUPPORTED},       {"float.wav", QEL_STATUS_UNSUPPORTED},
        {"eight.wav", QEL_STATUS_UNSUPPORTED},
    };
    for (const auto& [name, code] : cases) {
        const JobMessage end = probe.Embed(dir / name, dir / "out.wav");
        const auto messages = probe.Messages();
        // The error must be the only message: no progress may come before it.
        EXPECT_EQ(messages.size(), 1u) << name;
        EXPECT_EQ(end.message, WM_WATERMARK_ERROR) << name;
        EXPECT_EQ(static_cast<int32_t>(end.wParam), code) << name;
        EXPECT_FALSE(FileExists(dir / "out.wav")) << name;
    }
    // A pipe, folder, device link or socket is never opened: no job blocks on one.
    for (const SpecialFile& special : MakeSpecialFiles(dir, "wav")) {
        const JobMessage end = probe.Embed(special.path, dir / "out.wav");
        EXPECT_EQ(end.message, WM_WATERMARK_ERROR) << special.kind;
        EXPECT_EQ(static_cast<int32_t>(end.wParam), QEL_STATUS_OPEN_FAILED) << special.kind;
    }
    EXPECT_EQ(probe.Embed(dir / "y.wav", dir / "out.wav").message, WM_WATERMARK_FINISHED);
}

// The status codes cannot tell why the output could not be made: the job
// keeps the system's reason for its host, and only a job whose failure was
// its output's has one (a missing MP3 input gives the very status that an
// output without a free inode gives).
TEST(FileJobs, AnOutputThatCannotBeWrittenLeavesTheSystemsReason)
{
    TempDir dir;
    const std::string wav = MakeNoiseWav(dir, "in.wav", 25);
    const std::string mp3 = NoiseMp3(dir, "in", 25, "-r 44100 -c 2 -b 16", 128);
    std::filesystem::create_directory(dir / "full");
    std::filesystem::create_directory(dir / "inodes");
    // Too small for either output: 25 s of 16-bit stereo takes about 4.4 MB, and even the MP3 at
    // 128 kbit/s takes about 400,000 bytes against 262,144. The file can be created and the
    // failure comes while writing.
    SmallFileSystem full(dir / "full", "256k");
    // The root folder of the tmpfs uses up the only inode, so creating a file fails with ENOSPC
    // although there is space left.
    SmallFileSystem inodes(dir / "inodes", "256k", "nr_inodes=1");
    if (!full.mounted || !inodes.mounted) GTEST_SKIP() << "tmpfs cannot be mounted here (not root)";
    struct Case {
        const char* name;
        std::string input;
        std::string output;
        int kind;
        std::int32_t status;
        std::int32_t error;  // fnQel_GetLastOutputError's
    };
    // For each kind, the missing input and the missing inode share a status and differ only in the
    // kept error. A case that expects 0 comes after one that expects ENOSPC, so a reason carried
    // over from an earlier job would show.
    const Case cases[] = {
        {"WAV, no free inode", wav, dir / "inodes/out.wav", QEL_KIND_WAV, QEL_STATUS_OPEN_FAILED, ENOSPC},
        {"WAV, a missing input", dir / "missing.wav", dir / "out.wav", QEL_KIND_WAV, QEL_STATUS_OPEN_FAILED, 0},
        {"WAV, full", wav, dir / "full/out.wav", QEL_KIND_WAV, QEL_STATUS_WRITE_FAILED, ENOSPC},
        {"WAV, written", wav, dir / "out.wav", QEL_KIND_WAV, 0, 0},
        {"MP3, no free inode", mp3, dir / "inodes/out.mp3", QEL_KIND_MP3, static_cast<std::int32_t>(0x80045303u),
         ENOSPC},
        {"MP3, a missing input", dir / "missing.mp3", dir / "out.mp3", QEL_KIND_MP3,
         static_cast<std::int32_t>(0x80045303u), 0},
        {"MP3, full", mp3, dir / "full/out.mp3", QEL_KIND_MP3, static_cast<std::int32_t>(0x80045305u), ENOSPC},
        {"raw, no free inode", wav, dir / "inodes/out.raw", QEL_KIND_PCM16, QEL_STATUS_PCM_OPEN_FAILED, ENOSPC},
        {"raw, a missing input", dir / "missing.raw", dir / "out.raw", QEL_KIND_PCM16, QEL_STATUS_PCM_OPEN_FAILED, 0},
        {"raw, full", wav, dir / "full/out.raw", QEL_KIND_PCM16, QEL_STATUS_WRITE_FAILED, ENOSPC},
    };
    JobProbe probe;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const JobMessage end = probe.Embed(c.input, c.output, c.kind);
        EXPECT_EQ(end.message, c.status == 0 ? WM_WATERMARK_FINISHED : WM_WATERMARK_ERROR);
        if (c.status != 0) {
            EXPECT_EQ(static_cast<std::int32_t>(end.wParam), c.status);
        }
        // Starts at -1, so a 0 read back must have been written by the call.
        std::int32_t error = -1;
        ASSERT_EQ(fnQel_GetLastOutputError(&error), 1);
        EXPECT_EQ(error, c.error) << std::strerror(error);
    }
    EXPECT_EQ(fnQel_GetLastOutputError(nullptr), 0);
}

TEST(FileJobs, PayloadsThatCannotBeReadBackAreRefused)
{
    TempDir dir;
    JobProbe probe;
    const std::string in = MakeNoiseWav(dir, "in.wav", 25);
    for (const char* payload : {"00000000000000000000000000000000", "ZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZ", "ABC"}) {
        const JobMessage end = probe.Embed(in, dir / "out.wav", QEL_KIND_WAV, 44100, 2, payload);
        EXPECT_EQ(static_cast<int32_t>(end.wParam), QEL_STATUS_BAD_PAYLOAD) << payload;
        EXPECT_FALSE(FileExists(dir / "out.wav"));
    }
}

TEST(FileJobs, TextsAndPathsOf260CharactersAreRefusedNotCut)
{
    TempDir dir;
    JobProbe probe;
    const std::string long260(260, 'A');
    // The text is too long although the length passed with it is fine; the next two calls turn
    // that round. Either one is enough for a refusal, and the last call shows that the same
    // payload passes with its proper length.
    EXPECT_EQ(fnQel_SetEncodedInformation(long260.c_str(), 32), 0);
    EXPECT_EQ(fnQel_SetEncodedInformation(kPayload, 260), 0);
    EXPECT_EQ(fnQel_SetEncodedInformation(kPayload, 261), 0);
    EXPECT_EQ(fnQel_SetEncodedInformation(kPayload, 32), 1);
    const std::string in = MakeNoiseWav(dir, "in.wav", 25);
    // The folder, a separator and the rest make 260 characters. The subtraction needs a folder
    // path shorter than that, as the sizes are unsigned.
    const std::string longOut = dir / std::string(259 - dir.path().size(), 'o');
    ASSERT_GE(longOut.size(), 260u);
    const JobMessage end = probe.Embed(in, longOut);
    EXPECT_EQ(static_cast<int32_t>(end.wParam), QEL_STATUS_PATH_TOO_LONG);
    // This is the name that a path cut to 259 characters would have produced.
    EXPECT_FALSE(FileExists(longOut.substr(0, 259)));
}

TEST(FileJobs, ASecondJobWhileOneRunsIsRefused)
{
    TempDir dir;
    JobProbe probe;
    const std::string in = MakeNoiseWav(dir, "in.wav", 30);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> running;
    std::atomic<bool> first{true};
    probe.onMessage = [&](const JobMessage& m) {
        // Holds the job inside its first progress message, so it is certain to be running while
        // the test thread tries the calls below. The exchange lets only one message in: a second
        // set_value on the same promise would throw.
        if (m.message == WM_WATERMARK_PROGRESS && first.exchange(false)) {
            running.set_value();
            released.wait();
        }
    };
    fnQel_SetEncodedInformation(kPayload, 32);
    fnQel_InitFileCodec(1);
    ASSERT_EQ(fnQel_RunFileEncode(in.c_str(), (dir / "a.wav").c_str(), QEL_KIND_WAV, 44100, 2), 1);
    running.get_future().wait();
    int16_t status = 0;
    fnQel_GetRunStatus(&status);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(fnQel_RunFileEncode(in.c_str(), (dir / "b.wav").c_str(), QEL_KIND_WAV, 44100, 2), 0);
    // The return value 0 only says that the job was refused; the reason is read from the last
    // status. While the first job is held, a new payload and taking down the codec are refused as
    // well.
    int32_t refusal = 0;
    fnQel_GetLastStatus(&refusal);
    EXPECT_EQ(refusal, QEL_STATUS_BUSY);
    EXPECT_EQ(fnQel_SetEncodedInformation("11", 2), 0);
    EXPECT_EQ(fnQel_UninitFileCodec(), 0);
    // Must come before the wait for the end, or the job and the test would wait for each other.
    release.set_value();
    ASSERT_TRUE(probe.WaitForEnd());
    EXPECT_EQ(probe.End().message, WM_WATERMARK_FINISHED);
    EXPECT_FALSE(FileExists(dir / "b.wav"));
}

TEST(FileJobs, NoSinkIsCalledAfterUnInit)
{
    TempDir dir;
    const std::string in = MakeNoiseWav(dir, "in.wav", 60);
    std::atomic<int> calls{0};
    struct Context {
        std::atomic<int>* calls;
    } context{&calls};
    const QelWindowHandle sink = fnQel_RegisterMessageSink(
        [](void* c, uint32_t, uint32_t, int32_t) {
            static_cast<Context*>(c)->calls->fetch_add(1);
            // Slows the job down, so that with 60 s of audio it is still at work when the third
            // call has been counted and the shutdown begins.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        },
        &context);
    fnQel_SetWindowsHandle(sink);
    fnQel_SetEncodedInformation(kPayload, 32);
    fnQel_InitFileCodec(1);
    fnQel_RunFileEncode(in.c_str(), (dir / "out.wav").c_str(), QEL_KIND_WAV, 44100, 2);
    while (calls.load() < 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    fnQel_UnInit();
    // Taken once the shutdown has returned. The 300 ms that follow leave room for dozens of
    // further 5 ms calls, so a job still reporting would raise the count.
    const int seen = calls.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(calls.load(), seen);
    int16_t status = 0;
    fnQel_GetRunStatus(&status);
    EXPECT_NE(status, 1);
}

TEST(FileJobs, CallbackFormAndJobsThatNeverStart)
{
    TempDir dir;
    const std::string in = MakeNoiseWav(dir, "in.wav", 25);
    // Static because the callback is a plain function pointer: its lambda can capture nothing and
    // so cannot reach ordinary locals.
    static std::atomic<intptr_t> seenUser{0};
    static std::atomic<int> ends{0};
    // Clears what earlier tests may have set up, since the first run below has to find no codec.
    fnQel_UnInit();
    EXPECT_EQ(fnQel_SetCallbackFunc(nullptr, 1), 0);
    ASSERT_EQ(fnQel_SetCallbackFunc(
                  [](uint32_t message, uint32_t, int32_t, intptr_t user) -> int32_t {
                      seenUser = user;
                      if (message != WM_WATERMARK_PROGRESS) ++ends;
                      return 0;
                  },
                  4711),
              1);
    fnQel_SetWindowsHandle(nullptr);
    fnQel_SetEncodedInformation(kPayload, 32);
    // No codec, then an unknown kind: nothing starts, nothing is reported.
    EXPECT_EQ(fnQel_RunFileEncode(in.c_str(), (dir / "a.wav").c_str(), QEL_KIND_WAV, 44100, 2), 1);
    fnQel_InitFileCodec(1);
    // As with the run before it, the return value is 1 although nothing starts, so it cannot be
    // taken as a sign that an end message will follow.
    EXPECT_EQ(fnQel_RunFileEncode(in.c_str(), (dir / "a.wav").c_str(), 3, 44100, 2), 1);
    EXPECT_EQ(fnQel_InitFileCodec(7), 0);
    fnQel_InitFileCodec(1);
    EXPECT_EQ(fnQel_RunFileEncode(in.c_str(), (dir / "b.wav").c_str(), QEL_KIND_WAV, 44100, 2), 1);
    while (ends.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(seenUser.load(), 4711);
    // Three runs were asked for and one end arrived: the two that never started reported nothing,
    // not even an error.
    EXPECT_EQ(ends.load(), 1);
    EXPECT_FALSE(FileExists(dir / "a.wav"));
    fnQel_UnInit();
}

TEST(FileJobs, AMarkedCopyThatDoesNotReadBackIsRefused)
{
    // A low sine has next to nothing in the marked band: the mark cannot hold.
    TempDir dir;
    JobProbe probe;
    const std::string in = dir / "sine.wav";
    // At 25 s the file is long enough to be marked, so a refusal cannot come from its length.
    Sox("-n -r 44100 -c 2 -b 16 " + Quote(in) + " synth 25 sine 300 vol 0.5");
    const JobMessage end = probe.Embed(in, dir / "out.wav");
    EXPECT_EQ(end.message, WM_WATERMARK_ERROR);
    // The embed job itself finds out that the mark does not hold, and the output name must not
    // appear for such a copy.
    EXPECT_EQ(static_cast<int32_t>(end.wParam), QEL_STATUS_VERIFY_FAILED);
    EXPECT_FALSE(FileExists(dir / "out.wav"));
    EXPECT_EQ(plenk::platform::RemoveTempLeftovers(dir.path(), {}), 0) << "a temporary copy was left";
}
