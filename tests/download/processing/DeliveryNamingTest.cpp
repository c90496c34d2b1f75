// Names and folders a delivery gets on its way into the download folder.
#include "core/util/DownloadWorkNames.h"
#include "core/util/Utility.h"
#include "download/delivery/DeliveryXml.h"
#include "download/delivery/DownloadItem.h"
#include "download/processing/ProcessingSteps.h"
#include "tests/support/TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>

using namespace plenk;
using namespace plenk::test;
namespace fs = std::filesystem;

namespace {

// The strings are taken by value and moved into the item, so literals can be passed without a
// second copy. The extension is the same for each item, which is why the expected names below all
// end in .wav.
DownloadItem Item(std::string disc, std::string track, std::string artist, std::string title)
{
    DownloadItem item;
    item.DiscNumber = std::move(disc);
    item.TrackNumber = std::move(track);
    item.Artist = std::move(artist);
    item.Title = std::move(title);
    item.extension = ".wav";
    return item;
}

TEST(DeliveryNamingTest, ShippedCodesNameEveryTrackOfADiscApart)
{
    AgentSettings settings;  // the shipped codes: all five 0, the fall-back disc, track, artist, title
    settings.download_advanced_set_1 = settings.download_advanced_set_2 = settings.download_advanced_set_3 =
        settings.download_advanced_set_4 = settings.download_advanced_set_5 = 0;
    // Filled parts are joined by " - " in the order disc, track, artist, title. The first two
    // items share disc and artist, so the track number has to be in the name to keep files of one
    // disc from landing on the same target.
    EXPECT_EQ(MakeItemDisplayName(Item("1", "1", "Artist", "Intro"), settings), "1 - 1 - Artist - Intro.wav");
    EXPECT_EQ(MakeItemDisplayName(Item("1", "2", "Artist", "Song"), settings), "1 - 2 - Artist - Song.wav");
    // An empty disc is left out together with its separator, so the name starts with "7" and not
    // with " - 7".
    EXPECT_EQ(MakeItemDisplayName(Item("", "7", "Artist", "Title"), settings), "7 - Artist - Title.wav");
    // Disc "0" counts as no disc, just like an empty one. No part is left then, and the name falls
    // back to "Unknown" with the extension still added.
    EXPECT_EQ(MakeItemDisplayName(Item("0", "", "", ""), settings), "Unknown.wav");
}

TEST(DeliveryNamingTest, ReleaseFolderIsCheckedBeforeItIsCreated)
{
    AgentSettings settings;
    TempDir home;
    settings.home_folder = home.path();
    settings.audio_download_folder = "";  // never set up
    settings.audio_download_folder_create_sub_folder = 1;
    // The GUID makes the folder name unique. The check further down looks in the real root folder,
    // outside the temporary one, where a folder left by another run would otherwise make it fail.
    std::string release = "Folder Check " + CreateGuidText();
    auto item = ParseDownloadItemXml("<Download><Release><Artist>" + release +
                                         "</Artist><Title>T</Title></Release><Audio><Title>S</Title>"
                                         "<PlenkUrl>http://x/s.wav?a</PlenkUrl></Audio></Download>",
                                     settings);
    // With an empty base folder the joined path would be "/Folder Check ... - T", right under the
    // root of the file system. The parse has to report this through path_error and must not create
    // that folder.
    EXPECT_FALSE(item->path_error.empty());
    EXPECT_FALSE(fs::exists("/" + release + " - T"));

    settings.audio_download_folder = home / "audio";
    // The base folder is made here, so that the release folder is all the parse has to add. The
    // XML is the same as in the first round, which leaves the setting as the one thing that
    // changed.
    fs::create_directories(settings.audio_download_folder);
    item = ParseDownloadItemXml("<Download><Release><Artist>" + release +
                                    "</Artist><Title>T</Title></Release><Audio><Title>S</Title>"
                                    "<PlenkUrl>http://x/s.wav?a</PlenkUrl></Audio></Download>",
                                settings);
    EXPECT_TRUE(item->path_error.empty());
    // The sub folder takes artist and title from the Release element, giving "... - T". The
    // track's own title "S" plays no part in it.
    EXPECT_TRUE(fs::is_directory(home / ("audio/" + release + " - T")));
}

TEST(DeliveryNamingTest, XmlWithoutAFolderGoesBesideTheMedia)
{
    AgentSettings settings;
    settings.download_xml_to_asset = 0;
    settings.download_xml_path = "";
    // The XML keeps the stem of the media file and swaps the extension. An empty XML folder means
    // the media's own folder, while a set one replaces just the folder part.
    EXPECT_EQ(DeliveryXmlPathFor(settings, "/music/in/Song.wav"), "/music/in/Song.xml");
    settings.download_xml_path = "/xml";
    EXPECT_EQ(DeliveryXmlPathFor(settings, "/music/in/Song.wav"), "/xml/Song.xml");
}

TEST(DeliveryNamingTest, LongTargetKeepsTheExtensionOfItsFileName)
{
    TempDir dir;
    // The dot in the folder name is deliberate. For a file name without an extension, a search for
    // the last dot of the whole path would find ".v2/aaa..." and take it for the extension.
    std::string folder = dir / "release.v2";
    fs::create_directories(folder);
    const std::pair<std::string, std::string> cases[] = {{std::string(300, 'a'), ""}, {std::string(300, 'b'), ".wav"}};
    for (const auto& [stem, extension] : cases) {
        // The source is written anew for each case, because the move before it has taken the file
        // away.
        WriteFile(dir / "source", "bytes");
        std::string target = folder + "/" + stem + extension;
        ASSERT_TRUE(MoveFileWithPathLimit(dir / "source", target)) << extension;
        // A file name may hold 255 bytes on the usual Linux file systems, and the extension counts
        // towards them. 300 times 'b' plus ".wav" is cut to 251 letters plus ".wav", while 300
        // times 'a' without an extension is cut to 255 letters.
        std::string expected = folder + "/" + stem.substr(0, 255 - extension.size()) + extension;
        EXPECT_EQ(ReadFile(expected), "bytes") << extension;
    }
}

// Every name a delivery's files take in data/tmp, as the download code makes
// them, is one the start's clean-up knows as the program's (a data/tmp that a
// link leads elsewhere loses them too); names that merely resemble them are not.
TEST(DeliveryNamingTest, TheTemporaryFolderNamesOfADeliveryAreKnownAsTheProgramsOwn)
{
    TempDir home;
    AgentSettings settings;
    settings.home_folder = home.path();
    settings.audio_download_folder = home / "audio";
    settings.video_download_folder = home / "video";
    fs::create_directories(settings.audio_download_folder);
    fs::create_directories(settings.video_download_folder);
    const std::string tmp = home / "data/tmp/";
    // Cuts the folder off a path and leaves the bare name, which is what IsDownloadWorkName takes.
    // The prefix ends in a slash, so none is left at the front of the name.
    const auto nameIn = [&tmp](const std::string& path) {
        EXPECT_TRUE(path.starts_with(tmp)) << path;
        return path.substr(tmp.size());
    };
    // The names cover an encrypted file with and without a media extension, plain files, blanks,
    // and a name of over 300 characters that has to be shortened before it fits into a folder.
    const std::string served[] = {"old.mp4.plenk", "track.wav.plenk",        "track.plenk",
                                  "song.wav",      "a name with blanks.mov", std::string(300, 'v') + ".mp4.plenk"};
    for (const std::string& server : served) {
        for (const char* kind : {"Audio", "Video"}) {
            SCOPED_TRACE(server + " as " + kind);
            const auto item =
                ParseDownloadItemXml(std::string("<Download><") + kind + "><Title>T</Title><PlenkUrl>http://x/" +
                                         server + "?q</PlenkUrl></" + kind + "></Download>",
                                     settings);
            ASSERT_TRUE(item->path_error.empty()) << item->path_error;
            const std::string part = nameIn(item->temporary_path);
            // The temporary file itself and the names made from it by adding a suffix. A suffix
            // that is missing from the check would leave such a file behind after a run that was
            // cut short.
            std::vector<std::string> names = {part, part + ".cart", part + ".tags", part + ".wm", part + ".decrypting"};
            // An encrypted delivery by the name it arrived under (one cut to fit is none).
            if (const std::string along = DecryptedAlongPath(*item); !along.empty()) {
                const std::string kept = nameIn(DownloadedFileName(item->temporary_path));
                const std::string plain = nameIn(along);
                // The decrypted file has a name of its own, which in turn can take ".wm". The last
                // entry is a bare GUID with the item's extension, a form that has no server name
                // in front.
                names.insert(names.end(),
                             {kept, kept + ".decrypting", plain, plain + ".wm", CreateGuidText() + item->extension});
            }
            for (const std::string& name : names) EXPECT_TRUE(IsDownloadWorkName(name)) << name;
        }
    }

    const std::string guid = CreateGuidText();
    // Near misses of the known forms, which must not be taken for the program's files. Most break
    // one rule of "name_GUID": nothing before the underscore, a GUID one character short or long,
    // lower case, a dash or underscore in the wrong place, or an unknown ending. The others carry
    // a known suffix without the GUID, such as "song.wav.wm".
    const std::string users[] = {"keep.txt",
                                 "song.wav",
                                 ".plenk",
                                 "notes.plenk.txt",
                                 "_" + guid,
                                 "x_" + guid.substr(1),
                                 "x_" + guid + "0",
                                 "x_c0ffee00-1234-5678-9abc-def012345678",  // lower case
                                 "x-" + guid,
                                 "x_" + guid.substr(0, 8) + "_" + guid.substr(9),
                                 "x_" + guid + ".txt",
                                 "x_" + guid + ".plainer",
                                 "x.plain.mp4",
                                 guid + "x",
                                 guid + ".",
                                 "song.wav.wm",
                                 "x.plenk.bak"};
    for (const std::string& name : users) EXPECT_FALSE(IsDownloadWorkName(name)) << name;
}

}  // namespace
