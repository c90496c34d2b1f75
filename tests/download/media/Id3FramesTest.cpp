/*
 * Checks ID3 tagging at two levels: single frames set on a TagLib tag in memory, and whole MP3
 * files tagged by WriteDeliveryId3Tag. The files come from ffmpeg and are read back with mutagen,
 * so the result does not rest on TagLib's own reading. Besides the frames, the tests require that
 * the MPEG audio stays the same, that a file without such audio is not touched, and that no extra
 * file is left in the folder. The last test covers picture types, which are told from the bytes.
 */
#include "download/media/Id3Frames.h"
#include "download/media/ImageType.h"
#include "tests/support/TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <id3v2tag.h>
#include <map>
#include <mpegfile.h>
#include <sstream>
#include <textidentificationframe.h>

using namespace plenk;
using plenk::test::ReadFile;
using plenk::test::RunCommand;
using plenk::test::TempDir;
using plenk::test::WriteFile;

namespace {

// A failed ASSERT leaves only this function. The caller carries on with the failure recorded, so
// later errors in the same test may just follow from this one.
void Make(const std::string& args)
{
    int status = -1;
    RunCommand("ffmpeg -v error -y " + args, &status);
    ASSERT_EQ(status, 0) << args;
}

// An MP3 made by ffmpeg (it carries an ID3v2 tag of its own, TSSE).
std::string MakeMp3(const TempDir& dir)
{
    std::string path = dir / "delivery.mp3";
    Make("-f lavfi -i sine=d=0.5 -c:a libmp3lame -b:a 64k '" + path + "'");
    return path;
}

// The MPEG audio behind the ID3v2 tag.
std::string AudioAfterTag(const std::string& file)
{
    if (file.compare(0, 3, "ID3") != 0) return file;
    std::size_t size = 0;
    // The tag size is stored as four bytes of seven bits each: 00 00 02 01 means 2 * 128 + 1 =
    // 257. It leaves out the 10-byte tag header, which is added below.
    for (int i = 6; i < 10; ++i) size = (size << 7) | (static_cast<unsigned char>(file[i]) & 0x7F);
    return file.substr(10 + size);
}

// mutagen-inspect's "KEY=value" lines, counted per key.
std::multimap<std::string, std::string> Inspect(const std::string& path)
{
    std::multimap<std::string, std::string> frames;
    std::istringstream lines(RunCommand("mutagen-inspect '" + path + "'"));
    for (std::string line; std::getline(lines, line);) {
        auto eq = line.find('=');
        // Splits at the first equals sign, so further ones stay in the value. Lines starting with
        // a dash are not frames and are skipped. Finding an equals sign also proves that line[0]
        // exists.
        if (eq != std::string::npos && line[0] != '-') frames.emplace(line.substr(0, eq), line.substr(eq + 1));
    }
    return frames;
}

// Filled by position, so the order has to follow the struct's. The table of expected frames below
// shows where each value ends up; the artist goes into both TOPE and TPE1.
const Id3DeliveryFields kFields{"Song Title", "The Artist",    "215000", "7",           "Album One",
                                "Composer C", "Owner Records", "2024",   "USABC2400007"};

}  // namespace

TEST(Id3Frames, SetId3FrameLeavesExactlyOneFrameOfTheId)
{
    TagLib::ID3v2::Tag tag;
    for (const char* text : {"one", "two", "three"}) {
        auto* frame = new TagLib::ID3v2::TextIdentificationFrame("TIT2", TagLib::String::Latin1);
        frame->setText(text);
        // The tag takes ownership of the frame, so it is not deleted here.
        tag.addFrame(frame);
    }
    // Makes sure the tag really starts with three frames of one id, as otherwise the single frame
    // afterwards would not show that the old ones were removed.
    ASSERT_EQ(tag.frameListMap()["TIT2"].size(), 3u);
    SetId3Frame("TIT2", tag, "new");
    ASSERT_EQ(tag.frameListMap()["TIT2"].size(), 1u);
    EXPECT_EQ(tag.frameListMap()["TIT2"].front()->toString().to8Bit(true), "new");

    // Latin-1 when the text fits it, UTF-16 otherwise.
    SetId3Frame("TALB", tag, "Caf\xC3\xA9");
    SetId3Frame("TPE1", tag, "\xE4\xB8\xAD\xE6\x96\x87");
    auto encoding = [&](const char* id) {
        // The cast relies on both ids being text frames.
        return static_cast<TagLib::ID3v2::TextIdentificationFrame*>(tag.frameListMap()[id].front())->textEncoding();
    };
    EXPECT_EQ(encoding("TALB"), TagLib::String::Latin1);
    EXPECT_EQ(encoding("TPE1"), TagLib::String::UTF16);

    // An empty text leaves no empty frame behind; an unreadable picture changes nothing.
    SetId3Frame("TIT2", tag, "");
    EXPECT_TRUE(tag.frameListMap()["TIT2"].isEmpty());
    EXPECT_THROW(SetId3Frame(kId3PictureFrame, tag, "/no/such/image.jpg"), std::system_error);
    EXPECT_EQ(tag.frameListMap()["TALB"].size(), 1u);
}

TEST(Id3Frames, DeliveryFramesAndPictureAsAnotherReaderSeesThem)
{
    struct Case {
        const char* image;
        const char* mime;
    } cases[] = {{"cover.jpg", "image/jpeg"}, {"cover.png", "image/png"}};
    for (const auto& c : cases) {
        TempDir dir;
        std::string mp3 = MakeMp3(dir);
        // Kept from before the tagging, to compare with the audio at the end.
        std::string audio = AudioAfterTag(ReadFile(mp3));
        std::string image = dir / c.image;
        Make("-f lavfi -i color=red:s=16x16 -frames:v 1 '" + image + "'");

        std::string error;
        ASSERT_TRUE(WriteDeliveryId3Tag(mp3, kFields, image, error)) << error;
        ASSERT_TRUE(WriteDeliveryId3Tag(mp3, kFields, image, error)) << error;  // again: still one of each

        auto frames = Inspect(mp3);
        // mutagen turns the year frame into TDRC when it loads a tag, hence that id here. TSSE is
        // not among the delivery fields: it is ffmpeg's own frame and must survive, and its
        // expected text depends on the ffmpeg installed.
        const std::pair<const char*, std::string> expected[] = {
            {"TIT2", "Song Title"}, {"TOPE", "The Artist"},   {"TPE1", "The Artist"},    {"TLEN", "215000"},
            {"TRCK", "7"},          {"TALB", "Album One"},    {"TCOM", "Composer C"},    {"TCOP", "Owner Records"},
            {"TDRC", "2024"},       {"TSRC", "USABC2400007"}, {"TSSE", "Lavf59.27.100"},
        };
        for (const auto& [id, value] : expected) {
            ASSERT_EQ(frames.count(id), 1u) << id;
            EXPECT_EQ(frames.find(id)->second, value) << id;
        }
        ASSERT_EQ(frames.count("APIC"), 1u);
        // Tests a prefix only, which leaves open what mutagen prints after the picture's type.
        EXPECT_EQ(frames.find("APIC")->second.rfind(std::string("cover front, PLENK Primary Image GFX (") + c.mime, 0),
                  0u)
            << frames.find("APIC")->second;

        // Written as ID3v2.3 with the frames named as set (TYER, not TDRC).
        std::string raw = RunCommand(
            "/usr/bin/python3 -c \"import sys; from mutagen.id3 import ID3; t = ID3(sys.argv[1], "
            "translate=False); print(t.version, sorted(f.FrameID for f in t.values()))\" '" +
            mp3 + "'");
        EXPECT_EQ(raw.rfind("(2, 3, 0)", 0), 0u) << raw;
        EXPECT_NE(raw.find("'TYER'"), std::string::npos) << raw;
        // The tag's length may change, so the audio is compared from behind the tag and not at a
        // fixed offset.
        EXPECT_TRUE(AudioAfterTag(ReadFile(mp3)) == audio);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);  // no temp copy left
    }
}

// A picture that is missing or has no bytes makes the call return false and name the picture in
// the error, yet the text frames are written. So false does not mean that the file is unchanged.
TEST(Id3Frames, MissingPictureStillWritesTheTextFrames)
{
    for (bool emptyImage : {false, true}) {
        TempDir dir;
        std::string mp3 = MakeMp3(dir);
        std::string image = dir / "Artwork/cover_100jpg.jpg";
        if (emptyImage) WriteFile(image, "");
        std::string error;
        EXPECT_FALSE(WriteDeliveryId3Tag(mp3, kFields, image, error));
        EXPECT_NE(error.find(image), std::string::npos) << error;
        auto frames = Inspect(mp3);
        EXPECT_EQ(frames.count("TIT2"), 1u);
        EXPECT_EQ(frames.count("APIC"), 0u);
    }
}

TEST(Id3Frames, FileThatIsNotMpegAudioIsLeftAlone)
{
    TempDir dir;
    std::string path = dir / "not.mp3";
    // An MPEG audio frame starts with a 0xFF byte, and a file of nothing but z has none.
    WriteFile(path, std::string(4096, 'z'));
    std::string error;
    EXPECT_FALSE(WriteDeliveryId3Tag(path, kFields, "", error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(ReadFile(path), std::string(4096, 'z'));
    EXPECT_FALSE(WriteDeliveryId3Tag(dir / "missing.mp3", kFields, "", error));
    // The one entry is not.mp3: the failed call for missing.mp3 must not create that file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(Id3Frames, PictureTypeFollowsTheBytes)
{
    // A type that is not recognised, or empty input, gives "image/" without a subtype. The WebP
    // header is built with its length of 16, because a plain literal would end at its first zero
    // byte.
    const std::pair<std::string, const char*> cases[] = {
        {"\xFF\xD8\xFF\xE0rest", "image/jpeg"},
        {"\x89PNG\r\n\x1A\nrest", "image/png"},
        {"GIF89a...", "image/gif"},
        {"BM....", "image/bmp"},
        {std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), "image/webp"},
        {"<svg/>", "image/"},
        {"", "image/"},
    };
    for (const auto& [bytes, mime] : cases) EXPECT_EQ(ImageMimeType(bytes), mime) << bytes;
}
