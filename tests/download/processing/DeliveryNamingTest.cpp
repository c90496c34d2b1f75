// Names and folders a delivery gets on its way into the download folder.
#include "core/util/Utility.h"
#include "download/delivery/DeliveryXml.h"
#include "download/delivery/DownloadItem.h"
#include "tests/support/TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>

using namespace plenk;
using namespace plenk::test;
namespace fs = std::filesystem;

namespace {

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
    EXPECT_EQ(MakeItemDisplayName(Item("1", "1", "Artist", "Intro"), settings), "1 - 1 - Artist - Intro.wav");
    EXPECT_EQ(MakeItemDisplayName(Item("1", "2", "Artist", "Song"), settings), "1 - 2 - Artist - Song.wav");
    EXPECT_EQ(MakeItemDisplayName(Item("", "7", "Artist", "Title"), settings), "7 - Artist - Title.wav");
    EXPECT_EQ(MakeItemDisplayName(Item("0", "", "", ""), settings), "Unknown.wav");
}

TEST(DeliveryNamingTest, ReleaseFolderIsCheckedBeforeItIsCreated)
{
    AgentSettings settings;
    TempDir home;
    settings.home_folder = home.path();
    settings.audio_download_folder = "";  // never set up
    settings.audio_download_folder_create_sub_folder = 1;
    std::string release = "Folder Check " + CreateGuidText();
    auto item = ParseDownloadItemXml("<Download><Release><Artist>" + release +
                                         "</Artist><Title>T</Title></Release><Audio><Title>S</Title>"
                                         "<PlenkUrl>http://x/s.wav?a</PlenkUrl></Audio></Download>",
                                     settings);
    EXPECT_FALSE(item->path_error.empty());
    EXPECT_FALSE(fs::exists("/" + release + " - T"));

    settings.audio_download_folder = home / "audio";
    fs::create_directories(settings.audio_download_folder);
    item = ParseDownloadItemXml("<Download><Release><Artist>" + release +
                                    "</Artist><Title>T</Title></Release><Audio><Title>S</Title>"
                                    "<PlenkUrl>http://x/s.wav?a</PlenkUrl></Audio></Download>",
                                settings);
    EXPECT_TRUE(item->path_error.empty());
    EXPECT_TRUE(fs::is_directory(home / ("audio/" + release + " - T")));
}

TEST(DeliveryNamingTest, XmlWithoutAFolderGoesBesideTheMedia)
{
    AgentSettings settings;
    settings.download_xml_to_asset = 0;
    settings.download_xml_path = "";
    EXPECT_EQ(DeliveryXmlPathFor(settings, "/music/in/Song.wav"), "/music/in/Song.xml");
    settings.download_xml_path = "/xml";
    EXPECT_EQ(DeliveryXmlPathFor(settings, "/music/in/Song.wav"), "/xml/Song.xml");
}

TEST(DeliveryNamingTest, LongTargetKeepsTheExtensionOfItsFileName)
{
    TempDir dir;
    std::string folder = dir / "release.v2";
    fs::create_directories(folder);
    const std::pair<std::string, std::string> cases[] = {{std::string(300, 'a'), ""}, {std::string(300, 'b'), ".wav"}};
    for (const auto& [stem, extension] : cases) {
        WriteFile(dir / "source", "bytes");
        std::string target = folder + "/" + stem + extension;
        ASSERT_TRUE(MoveFileWithPathLimit(dir / "source", target)) << extension;
        std::string expected = folder + "/" + stem.substr(0, 255 - extension.size()) + extension;
        EXPECT_EQ(ReadFile(expected), "bytes") << extension;
    }
}

}  // namespace
