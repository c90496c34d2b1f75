// Titles and artists of burn sources made by sox, lame + eyeD3 and ffmpeg.
#include "tests/tools/burn/BurnTestSources.h"
#include "tools/burn/BurnTrackTexts.h"

#include <gtest/gtest.h>

namespace plenk {
namespace {

TEST(BurnTrackTexts, KindsByExtension)
{
    EXPECT_EQ(BurnSourceKindOf("/a/b.Mp3"), BurnSourceKind::Mp3);
    EXPECT_EQ(BurnSourceKindOf("/a/b.wav"), BurnSourceKind::Wav);
    EXPECT_EQ(BurnSourceKindOf("/a/b.WMA"), BurnSourceKind::Wma);
    EXPECT_EQ(BurnSourceKindOf("/a/b.txt"), BurnSourceKind::None);
    // The dot belongs to the folder, so the file itself has no extension.
    EXPECT_EQ(BurnSourceKindOf("/a.wav/readme"), BurnSourceKind::None);
    // Only what follows the last dot counts, and it comes back in upper case.
    EXPECT_EQ(UpperExtension("/x/song.final.wav"), "WAV");
}

TEST(BurnTrackTexts, EachSourceKindGivesItsTitleAndArtist)
{
    test::TempDir dir;
    // The files are made while this table is initialised, so they all exist before the loop. The
    // WAV row has no tags: its title is expected from the file name and its artist from the folder
    // above it.
    struct Case {
        std::string path;
        std::string title, artist;
    } const cases[] = {
        {test::MakeWav(dir, "Music/Band/Song.wav", 1), "Song", "Band"},
        {test::MakeMp3(dir, "plain"), "Unknown", "Unknown"},
        {test::MakeMp3(dir, "tagged", "Tagged Title", "Tagged Artist"), "Tagged Title", "Tagged Artist"},
        {test::MakeWma(dir, "asf", "Asf Title", "Asf Artist"), "Asf Title", "Asf Artist"},
        {test::MakeWma(dir, "bare"), "Unknown", "Unknown"},
    };
    for (const Case& c : cases) {
        const BurnTrackTexts texts = ReadBurnTrackTexts(c.path, BurnSourceKindOf(c.path));
        EXPECT_EQ(texts.title, c.title) << c.path;
        EXPECT_EQ(texts.artist, c.artist) << c.path;
    }
    // Neither 3000 bytes of 'x' nor a file that does not exist is an error to the caller; both
    // read as "Unknown".
    test::WriteFile(dir / "noise.mp3", std::string(3000, 'x'));
    EXPECT_EQ(ReadBurnTrackTexts(dir / "noise.mp3", BurnSourceKind::Mp3).title, "Unknown");
    EXPECT_EQ(ReadBurnTrackTexts(dir / "gone.wma", BurnSourceKind::Wma).artist, "Unknown");
}

}  // namespace
}  // namespace plenk
