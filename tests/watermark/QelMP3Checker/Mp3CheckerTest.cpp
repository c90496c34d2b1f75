// The MP3 checker on files made by lame, sox and eyeD3, side by side with mp3val.
#include "tests/watermark/QelAudioLib/AudioFixtures.h"
#include "watermark/QelMP3Checker/QelMP3Checker.h"

#include <cstring>
#include <gtest/gtest.h>
#include <sstream>

using namespace plenk::test;

namespace {

// Holds what one check reports. valid starts at -1, which no expectation here uses, so a checker
// that left it unwritten would fail the comparison with 0 or 1.
struct Verdict {
    std::int32_t result = 0;
    std::int32_t valid = -1;
    std::int32_t code = 0;
    std::string text;
};

// Takes one file through a whole handle cycle: create, check, ask for the last error, release. The
// text is copied into the verdict before Uninitialize, so it does not depend on how long the
// checker keeps its buffer. The handle must read 0 again afterwards.
Verdict Check(const std::string& path)
{
    MP3CheckerHandle handle = 0;
    EXPECT_EQ(Initialize(&handle), 0);
    Verdict v;
    v.result = IsValidMP3File(&handle, path.c_str(), &v.valid);
    char* text = nullptr;
    EXPECT_EQ(GetMP3LastError(&handle, &v.code, &text), 0);
    v.text = text;
    EXPECT_EQ(Uninitialize(&handle), 0);
    EXPECT_EQ(handle, 0);
    return v;
}

// mp3val's verdict: any warning other than the absence of tags.
bool Mp3valAccepts(const std::string& path)
{
    std::istringstream out(RunCommand("mp3val '" + path + "'"));
    for (std::string line; std::getline(out, line);)
        if (line.rfind("WARNING", 0) == 0 && line.find("No supported tags") == std::string::npos) return false;
    return true;
}

// Writes the low byte first: 2000 is 0x7D0 and becomes D0 07 00 00.
std::string Le32Text(std::uint32_t v)
{
    std::string s;
    for (int i = 0; i < 4; ++i) s += static_cast<char>(v >> (8 * i));
    return s;
}

// Builds a tag without items: a 32-byte footer, 8 + 4 * 4 + 8, with an equally long header in
// front when asked for. Bit 31 of the flags says that the tag has a header, and bit 29 marks the
// block that is the header.
std::string ApeTag(bool withHeader)
{
    const std::uint32_t flags = withHeader ? 0x80000000u : 0;
    // The size field counts items and footer but not the header, so it is 32 in both forms.
    const std::string tail = Le32Text(2000) + Le32Text(32) + Le32Text(0);
    std::string tag;
    if (withHeader) tag += "APETAGEX" + tail + Le32Text(flags | 0x20000000u) + std::string(8, '\0');
    tag += "APETAGEX" + tail + Le32Text(flags) + std::string(8, '\0');
    return tag;
}

// The body is 21 characters long, so the size field reads 000021 when right and 000024 when wrong.
std::string Lyrics3Tag(bool sizeRight)
{
    const std::string body = "LYRICSBEGININD0000211";
    char size[7];
    std::snprintf(size, sizeof size, "%06zu", sizeRight ? body.size() : body.size() + 3);
    return body + size + "LYRICS200";
}

class Mp3Checker : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string stereo = MakeSineWav(dir, "s.wav", 1.0);
        const std::string mono = MakeSineWav(dir, "m.wav", 1.0, 44100, 1);
        // -t leaves out the Info frame that lame otherwise puts first, so this file starts with
        // plain audio; the truncated and tagged files are built from it.
        Tool("lame --quiet -t -b 128 '" + stereo + "' '" + dir / "cbr.mp3" + "'");
        Tool("lame --quiet -b 128 '" + stereo + "' '" + dir / "info.mp3" + "'");
        Tool("lame --quiet -b 128 '" + mono + "' '" + dir / "monoinfo.mp3" + "'");
        Tool("lame --quiet -V 2 '" + stereo + "' '" + dir / "vbr.mp3" + "'");
        cbr = ReadFile(dir / "cbr.mp3");
    }
    std::string Make(const std::string& name, const std::string& bytes) const
    {
        WriteFile(dir / name, bytes);
        return dir / name;
    }
    TempDir dir;
    std::string cbr;
};

}  // namespace

TEST_F(Mp3Checker, AgreesWithMp3valExceptOnVbr)
{
    const std::string info = ReadFile(dir / "info.mp3");
    struct Case {
        const char* what;
        std::string path;
        int valid;
        std::int32_t code;
        bool mp3val;
    };
    // The table is built before the first check, so each made file needs its own name. In the VBR
    // row the two tools differ: mp3val accepts the file and the checker refuses it.
    const Case cases[] = {
        {"CBR", dir / "cbr.mp3", 1, 0, true},
        {"CBR with an Info frame", dir / "info.mp3", 1, 0, true},
        {"VBR", dir / "vbr.mp3", 0, MP3CheckStatus::VbrHeader, true},
        {"truncated", Make("trunc.mp3", cbr.substr(0, cbr.size() - 100)), 0, MP3CheckStatus::UnknownData, false},
        {"stereo then mono", Make("splice.mp3", info + ReadFile(dir / "monoinfo.mp3")), 0,
         MP3CheckStatus::StreamChanged, false},
    };
    for (const Case& c : cases) {
        const Verdict v = Check(c.path);
        // A result of 0 or more says that the check ran; a refused file is reported through valid
        // and code.
        EXPECT_GE(v.result, 0) << c.what;
        EXPECT_EQ(v.valid, c.valid) << c.what;
        EXPECT_EQ(v.code, c.code) << c.what;
        EXPECT_EQ(Mp3valAccepts(c.path), c.mp3val) << c.what;
    }
}

TEST_F(Mp3Checker, SkipsKnownTagsAndRejectsStrayData)
{
    Tool("cp '" + dir / "cbr.mp3" + "' '" + dir / "tagged.mp3" + "'");
    Tool("eyeD3 -Q -a Artist -t Title '" + dir / "tagged.mp3" + "'");
    Tool("eyeD3 -Q --v1 -a Artist -t Title '" + dir / "tagged.mp3" + "'");
    const std::string tagged = ReadFile(dir / "tagged.mp3");
    // An ID3v1 tag is the last 128 bytes of a file, so it can be cut off here and put behind other
    // tags.
    const std::string v1 = tagged.substr(tagged.size() - 128);
    struct Case {
        const char* what;
        std::string bytes;
        int valid;
        std::int32_t code;
    };
    // The limit for leftover bytes lies between three and four, and four is the length of a frame
    // header. In the last row the lone header announces a frame of 144 * 128000 / 44100 = 417
    // bytes, so the place of the next header falls inside the 700 filler bytes.
    const Case cases[] = {
        {"ID3v2 and ID3v1", tagged, 1, 0},
        {"APEv2 without header", cbr + ApeTag(false), 1, 0},
        {"APEv2 with header, ID3v1", cbr + ApeTag(true) + v1, 1, 0},
        {"Lyrics3 before APEv2", cbr + Lyrics3Tag(true) + ApeTag(true) + v1, 1, 0},
        {"Lyrics3 after APEv2", cbr + ApeTag(false) + Lyrics3Tag(true), 1, 0},
        {"three stray bytes", cbr + "abc", 1, 0},
        {"four stray bytes", cbr + "abcd", 0, MP3CheckStatus::StreamChanged},
        {"no frame sync", std::string(5000, 'x'), 0, MP3CheckStatus::NoHeader},
        {"first header leads nowhere", std::string("\xFF\xFB\x90\x64", 4) + std::string(700, 'j') + cbr, 0,
         MP3CheckStatus::InvalidStream},
    };
    for (const Case& c : cases) {
        const Verdict v = Check(Make("t.mp3", c.bytes));
        EXPECT_GE(v.result, 0) << c.what;
        EXPECT_EQ(v.valid, c.valid) << c.what;
        EXPECT_EQ(v.code, c.code) << c.what;
    }
    const Verdict none = Check(Make("t.mp3", std::string(5000, 'x')));
    EXPECT_EQ(none.text, "MP3 header was not found in MP3 file. Please check if the specified file is Mp3 file.");

    // A wrong Lyrics3 size comes back as the call's result, while the last error code stays 0,
    // unlike the refusals above.
    const Verdict lyrics = Check(Make("t.mp3", cbr + Lyrics3Tag(false)));
    EXPECT_EQ(lyrics.result, MP3CheckStatus::BadLyrics3);
    EXPECT_EQ(lyrics.code, 0);
    EXPECT_EQ(lyrics.valid, 0);
}

TEST_F(Mp3Checker, ErrorsAndHandles)
{
    const Verdict missing = Check(dir / "missing.mp3");
    EXPECT_EQ(missing.result, MP3CheckStatus::OpenFailed);
    EXPECT_EQ(missing.code, ENOENT);
    EXPECT_EQ(missing.text, std::string("[SYSTEM] ") + std::strerror(ENOENT));

    MP3CheckerHandle zero = 0;
    std::int32_t valid = 0;
    std::int32_t code = 0;
    char* text = nullptr;
    for (MP3CheckerHandle* handle : {static_cast<MP3CheckerHandle*>(nullptr), &zero}) {
        EXPECT_EQ(IsValidMP3File(handle, "x", &valid), MP3CheckStatus::NullPointer);
        EXPECT_EQ(GetMP3LastError(handle, &code, &text), MP3CheckStatus::NullPointer);
        EXPECT_EQ(Uninitialize(handle), MP3CheckStatus::NullPointer);
    }
    // Tested outside the loop because a handle of 0 is what Initialize expects to fill.
    EXPECT_EQ(Initialize(nullptr), MP3CheckStatus::NullPointer);

    MP3CheckerHandle handle = 0;
    ASSERT_EQ(Initialize(&handle), 0);
    EXPECT_EQ(IsValidMP3File(&handle, nullptr, &valid), MP3CheckStatus::NullPointer);
    ASSERT_EQ(GetMP3LastError(&handle, &code, &text), 0);
    EXPECT_EQ(code, MP3CheckStatus::NullPointer);
    EXPECT_STREQ(text, "The passed pointer is NULL.");
    // A check resets the last error; asking twice gives the same text.
    EXPECT_GE(IsValidMP3File(&handle, (dir / "vbr.mp3").c_str(), &valid), 0);
    ASSERT_EQ(GetMP3LastError(&handle, &code, &text), 0);
    EXPECT_STREQ(text, "The file has a VBR header. It's not a CBR file.");
    ASSERT_EQ(GetMP3LastError(&handle, &code, &text), 0);
    EXPECT_STREQ(text, "The file has a VBR header. It's not a CBR file.");
    EXPECT_GE(IsValidMP3File(&handle, (dir / "cbr.mp3").c_str(), &valid), 0);
    ASSERT_EQ(GetMP3LastError(&handle, &code, &text), 0);
    EXPECT_EQ(code, 0);
    EXPECT_STREQ(text, "Success");
    EXPECT_EQ(Uninitialize(&handle), 0);
}
