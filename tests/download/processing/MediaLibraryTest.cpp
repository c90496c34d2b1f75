/*
 * Checks how an audio file is added to a playlist in a library folder, either by listing it where
 * it is or by listing a copy the library makes. AddTrack returns a status and hands back the
 * listed path through its reference argument, so the tests compare the status, that path and the
 * files on disk. The fixture gives each test a new temporary folder with one small file, so no
 * playlist carries over from one test to the next. The number parser is checked apart, as it needs
 * no files.
 */
#include "download/medialibrary/MediaLibrary.h"
#include "tests/support/TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace plenk;
using namespace plenk::test;
namespace fs = std::filesystem;

namespace {

class MediaLibraryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        WriteFile(dir / "song.wav", "audio bytes");
        // The order is title, artist, album, genre, track, disc, length in seconds. The distinct
        // numbers 7, 1 and 200 show up a mix-up in the written list.
        track = {"Song", "Artist", "Album", "Pop", 7, 1, 200};
    }

    TempDir dir;
    // Must stay below `dir`: members are initialised in the order of declaration, and this one
    // builds its path from `dir`.
    MediaLibrary library{dir / "library"};
    MediaLibraryTrack track;
    std::string listed;
};

TEST_F(MediaLibraryTest, ListsTheFileWithItsSixFields)
{
    ASSERT_EQ(library.AddTrack(dir / "song.wav", track, "Deliveries", false, listed), MediaLibrary::kImported);
    EXPECT_EQ(listed, dir / "song.wav");
    // The whole file is compared, which pins down the order of the lines as well. The path comes
    // last, after the tags that describe it.
    EXPECT_EQ(ReadFile(dir / "library/Deliveries.m3u8"),
              "#EXTM3U\n#PLAYLIST:Deliveries\n#EXTINF:200,Artist - Song\n#EXTALB:Album\n#EXTGENRE:Pop\n"
              "#PLENK-TRACK:7\n#PLENK-DISC:1\n" +
                  dir / "song.wav" + "\n");
}

TEST_F(MediaLibraryTest, PlaylistOfAnotherLetterCaseIsReused)
{
    ASSERT_EQ(library.AddTrack(dir / "song.wav", track, "Deliveries", false, listed), MediaLibrary::kImported);
    // Linux file systems tell the two spellings apart, so the existing list has to be found
    // without regard to case; otherwise a second .m3u8 would appear.
    ASSERT_EQ(library.AddTrack(dir / "song.wav", track, "DELIVERIES", false, listed), MediaLibrary::kImported);
    EXPECT_EQ(fs::directory_iterator(dir / "library") == fs::directory_iterator(), false);
    int playlists = 0;
    for (const auto& entry : fs::directory_iterator(dir / "library")) playlists += entry.path().extension() == ".m3u8";
    EXPECT_EQ(playlists, 1);
    std::string text = ReadFile(dir / "library/Deliveries.m3u8");
    // The first and the last position are equal when a text occurs at most once, and differ when
    // it occurs twice or more.
    EXPECT_EQ(text.find("#EXTM3U"), text.rfind("#EXTM3U")) << "one header";
    EXPECT_NE(text.find("#EXTINF"), text.rfind("#EXTINF")) << "two entries";
}

TEST_F(MediaLibraryTest, OwnCopyIsListedAndTheOriginalUntouched)
{
    ASSERT_EQ(library.AddTrack(dir / "song.wav", track, "Deliveries", true, listed), MediaLibrary::kImported);
    // Own copies go into a folder named after the playlist, beside the list itself.
    EXPECT_EQ(listed, dir / "library/Deliveries/song.wav");
    EXPECT_EQ(ReadFile(listed), "audio bytes");
    EXPECT_EQ(ReadFile(dir / "song.wav"), "audio bytes");
    // A second copy of the same name gets a free name; the first stays.
    ASSERT_EQ(library.AddTrack(dir / "song.wav", track, "Deliveries", true, listed), MediaLibrary::kImported);
    EXPECT_EQ(listed, dir / "library/Deliveries/song(1).wav");
    EXPECT_TRUE(fs::exists(dir / "library/Deliveries/song.wav"));
}

TEST_F(MediaLibraryTest, MissingFileIsNotListedAndNothingIsDeleted)
{
    EXPECT_EQ(library.AddTrack(dir / "gone.wav", track, "Deliveries", true, listed), MediaLibrary::kImportFailed);
    EXPECT_TRUE(listed.empty());
    EXPECT_FALSE(fs::exists(dir / "library/Deliveries.m3u8"));
    EXPECT_TRUE(fs::exists(dir / "song.wav"));
}

TEST_F(MediaLibraryTest, PlainListKeepsItsEntries)
{
    fs::create_directories(dir / "library");
    // A list without the #EXTM3U header, as another program may write it. The header is put on
    // top, the old entry keeps its place and the new one follows it.
    WriteFile(dir / "library/Mine.m3u8", "/music/a.wav\n");
    ASSERT_EQ(library.AddTrack(dir / "song.wav", track, "mine", false, listed), MediaLibrary::kImported);
    std::string text = ReadFile(dir / "library/Mine.m3u8");
    // A search backwards from position 0 can match only at the very start, so this tests for a
    // prefix.
    EXPECT_EQ(text.rfind("#EXTM3U\n/music/a.wav\n#EXTINF:", 0), 0u) << text;
}

// A list that is there but cannot be read is no list to start afresh: the
// import fails, the list stays as it was and no copy is left unlisted.
TEST_F(MediaLibraryTest, AListThatCannotBeReadIsNotReplaced)
{
    fs::create_directories(dir / "library");
    // A FIFO is there but yields no list, and opening one to read normally blocks until a writer
    // comes. An import that just opened it would hang here.
    ASSERT_EQ(mkfifo((dir / "library/Deliveries.m3u8").c_str(), 0600), 0);
    for (bool ownCopy : {false, true}) {
        SCOPED_TRACE(ownCopy);
        EXPECT_EQ(library.AddTrack(dir / "song.wav", track, "Deliveries", ownCopy, listed),
                  MediaLibrary::kImportFailed);
        EXPECT_TRUE(fs::is_fifo(dir / "library/Deliveries.m3u8"));
        EXPECT_FALSE(fs::exists(dir / "library/Deliveries/song.wav"));
        EXPECT_EQ(ReadFile(dir / "song.wav"), "audio bytes");
    }
}

// An import cut short after it listed the file, repeated onto the path chosen
// before it: one copy and one entry, listed or copied alike.
TEST_F(MediaLibraryTest, ImportRepeatedOntoItsChosenPathLeavesOneCopyAndOneEntry)
{
    for (bool ownCopy : {false, true}) {
        SCOPED_TRACE(ownCopy);
        // The path is chosen once, before the first run. The second run gets the same path and so
        // must not move on to "song(1).wav".
        const std::string chosen = ownCopy ? library.OwnCopyPath(dir / "song.wav", "Deliveries") : dir / "song.wav";
        for (int run = 0; run < 2; ++run)
            ASSERT_EQ(library.AddTrack(dir / "song.wav", track, "Deliveries", ownCopy, listed, chosen),
                      MediaLibrary::kImported);
        EXPECT_EQ(listed, chosen);
        const std::string text = ReadFile(dir / "library/Deliveries.m3u8");
        // The line breaks on both sides make this match a whole line, so a longer path that
        // contains this one is not counted.
        EXPECT_EQ(text.find("\n" + chosen + "\n"), text.rfind("\n" + chosen + "\n")) << text;
    }
    EXPECT_EQ(ReadFile(dir / "library/Deliveries/song.wav"), "audio bytes");
    EXPECT_FALSE(fs::exists(dir / "library/Deliveries/song(1).wav"));
}

// The whole text has to be a decimal number: "3/12" gives 0 and not the leading 3.
TEST(MediaLibraryNumberTest, DecimalTextOrZero)
{
    EXPECT_EQ(MediaLibraryNumber("07"), 7);
    EXPECT_EQ(MediaLibraryNumber("12"), 12);
    EXPECT_EQ(MediaLibraryNumber("A1"), 0);
    EXPECT_EQ(MediaLibraryNumber(""), 0);
    EXPECT_EQ(MediaLibraryNumber("3/12"), 0);
}

}  // namespace
