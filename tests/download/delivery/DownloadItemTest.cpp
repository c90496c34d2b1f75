/*
 * Checks how the XML of a delivery reply becomes a DownloadItem: its fields, its file names, the
 * destination and temporary paths, and the refusal of sizes or paths that cannot be used. The
 * fixture sets up folders and naming codes under a temporary home, and Parse wraps a fragment in a
 * root element and hands it over with those settings, so a test changes settings before it parses.
 * An item reports two separate things: parsed says whether the XML could be read, and path_error
 * gives the reason for a refusal. The last tests call the text and path helpers directly.
 */
#include "core/util/PathSafety.h"
#include "core/util/Utility.h"
#include "download/delivery/DownloadItem.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <regex>

using namespace plenk;
using plenk::test::LogCapture;
using plenk::test::TempDir;

namespace {

class DownloadItemTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        settings.home_folder = home.path();
        settings.audio_download_folder = home / "audio";
        settings.video_download_folder = home / "video";
        // Only the two base folders are made here. The folder of a release is created by the parse
        // itself, as the audio test checks.
        std::filesystem::create_directories(settings.audio_download_folder);
        std::filesystem::create_directories(settings.video_download_folder);
        settings.download_advanced_set_1 = 2;  // Artist - Title
        settings.download_advanced_set_2 = 3;
        // Code 5 adds no part to the name, so the three remaining slots stay empty.
        settings.download_advanced_set_3 = 5;
        settings.download_advanced_set_4 = 5;
        settings.download_advanced_set_5 = 5;
    }

    std::unique_ptr<DownloadItem> Parse(const std::string& inner)
    {
        // The settings are read at the time of this call, so changes a test makes afterwards do
        // not reach the item.
        return ParseDownloadItemXml("<Delivery>" + inner + "</Delivery>", settings);
    }

    TempDir home;
    AgentSettings settings;
};

const std::string kAudio =
    "<Release><Artist>The &amp;amp; Band</Artist><Title>First</Title><ReleaseID>77</ReleaseID></Release>"
    "<Audio><Title>Mr. Smith</Title><Artist>J.B.</Artist><Length>3:12</Length><TrackNumber>7</TrackNumber>"
    "<DiscNumber>1</DiscNumber><PlenkUrl>https://svc.test/files/track.wav.plenk?id=9&amp;t=1</PlenkUrl>"
    "<DevoVovarUrl>http://cdn.test/a/track.wav.plenk</DevoVovarUrl><FileSize>12345.0</FileSize>"
    "<MediaValueID>11</MediaValueID><MediaID>22</MediaID><MetaTypeID>1</MetaTypeID>"
    "<CRCCheck>0123456789abcdef0123456789abcdef</CRCCheck><Format>3</Format>"
    "<ManagerDownloadHost>127.0.0.1</ManagerDownloadHost><ManagerDownloadPort>9000</ManagerDownloadPort>"
    "<HOUSEIDS><HOUSEID>H1</HOUSEID><HOUSEID>H2</HOUSEID></HOUSEIDS></Audio>";

// Every entry below `folder` (links not followed), with what each link names.
std::vector<std::string> EntriesBelow(const std::string& folder)
{
    std::vector<std::string> entries;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        const std::string link = entry.is_symlink() ? " -> " + std::filesystem::read_symlink(entry).string() : "";
        entries.push_back(entry.path().string() + link);
    }
    // Folder iteration has no fixed order, and std::includes, which compares two of these lists,
    // needs both sorted.
    std::sort(entries.begin(), entries.end());
    return entries;
}

}  // namespace

TEST_F(DownloadItemTest, ParsesAnAudioDelivery)
{
    // Puts the file in a folder named after the release's artist and title instead of directly in
    // the audio folder.
    settings.audio_download_folder_create_sub_folder = 1;
    auto item = Parse(kAudio);
    ASSERT_EQ(item->parsed, 1);
    EXPECT_EQ(item->has_release, 1);
    EXPECT_EQ(item->ReleaseID, 77);
    EXPECT_EQ(item->kind, kAudioItem);
    EXPECT_EQ(item->Title, "Mr. Smith");
    // The display name loses its dots while the file name further down keeps them: "J.B. - Mr.
    // Smith" is shown as "JB - Mr Smith".
    EXPECT_EQ(item->display_name, "JB - Mr Smith");
    // The reply has neither an album nor a composer, and both fall back to this word.
    EXPECT_EQ(item->Album, "Unknown");
    EXPECT_EQ(item->Composer, "Unknown");
    // The name is the last part of the URL's path, up to the question mark. The ".plenk" ending
    // stays in this name but is left out of the extension.
    EXPECT_EQ(item->server_file_name, "track.wav.plenk");
    EXPECT_EQ(item->extension, ".wav");
    EXPECT_EQ(item->PlenkUrl, "https://svc.test/files/track.wav.plenk?id=9&t=1");
    EXPECT_DOUBLE_EQ(item->FileSize, 12345.0);
    EXPECT_EQ(item->MediaID, 22);
    EXPECT_EQ(item->MediaValueID, 11);
    EXPECT_EQ(item->Format, 3);
    EXPECT_EQ(item->DownloadFormatID, 1);
    EXPECT_EQ(item->house_id_count, 2);
    EXPECT_EQ(item->house_ids[1], "H2");
    // The server's name is followed by an underscore and 36 characters of upper-case hex digits
    // and dashes, so deliveries with the same server name can have different temporary files.
    EXPECT_TRUE(
        std::regex_match(item->temporary_path, std::regex(home.path() + "/data/tmp/track\\.wav\\.plenk_[0-9A-F-]{36}")))
        << item->temporary_path;
    // The release artist is unescaped once more: "&amp;" in the text becomes "&".
    std::string releaseFolder = settings.audio_download_folder + "/The & Band - First";
    EXPECT_EQ(item->destination_folder, releaseFolder + "/");
    EXPECT_EQ(item->file_name, "J.B. - Mr. Smith.wav");
    EXPECT_EQ(item->destination_path, releaseFolder + "/J.B. - Mr. Smith.wav");
    EXPECT_TRUE(std::filesystem::is_directory(releaseFolder));
    EXPECT_TRUE(item->path_error.empty()) << item->path_error;
}

TEST_F(DownloadItemTest, BadRepliesAndMissingAssets)
{
    // An empty or mismatched document still yields an item, one with parsed at 0, so the result
    // can be read without a null check.
    EXPECT_EQ(ParseDownloadItemXml("", settings)->parsed, 0);
    EXPECT_EQ(ParseDownloadItemXml("<a><b></a>", settings)->parsed, 0);
    // A release without an asset counts as parsed, but it gets no destination. The missing
    // ReleaseID reads as -1.
    auto noAsset = Parse("<Release><Artist>A</Artist><Title>T</Title></Release>");
    EXPECT_EQ(noAsset->parsed, 1);
    EXPECT_EQ(noAsset->ReleaseID, -1);
    EXPECT_TRUE(noAsset->destination_folder.empty());
    // This URL has no question mark, so no server name is found in it, and without a server name
    // there is no extension either.
    auto noUrl = Parse("<Video><Title>T</Title><PlenkUrl>http://x/a.mp4</PlenkUrl></Video>");
    EXPECT_EQ(noUrl->server_file_name, "");
    EXPECT_EQ(noUrl->extension, "");
    EXPECT_EQ(noUrl->DownloadFormatID, 2);
    // No Format element is given, so 5 is what a video gets without one.
    EXPECT_EQ(noUrl->Format, 5);
}

TEST_F(DownloadItemTest, NamingCodes)
{
    // The five codes choose the parts in order, and the parts that are not empty are joined with "
    // - ". For example, {10, 6, 8, 9, 11} gives house id, ADID, advertiser, client and length,
    // with the slash in HX/1 turned into an underscore. Five zeros stand for the order disc,
    // track, artist, title, not for the disc number five times. Unknown codes such as 12, -1 and
    // 99 are skipped.
    struct Case {
        const char* name;
        int codes[5];
        const char* artist;  // null: element missing
        const char* title;
        const char* disc;
        const char* track;
        const char* extra;
        const char* fileName;
    } cases[] = {
        {"artist and title", {2, 3, 5, 5, 5}, "A", "T", "", "", "", "A - T.wav"},
        {"track 0 left out, dots kept", {1, 2, 3, 5, 5}, "AC/DC", "T.N.T.", "", "0", "", "AC_DC - T.N.T..wav"},
        {"all codes 0: disc, track, artist, title", {0, 0, 0, 0, 0}, "A", "T", "1", "7", "", "1 - 7 - A - T.wav"},
        {"empty artist", {2, 3, 5, 5, 5}, "", "T", "", "", "", "T.wav"},
        {"every part empty: the default order", {5, 5, 5, 5, 5}, "A", "T", "", "", "", "A - T.wav"},
        {"unknown codes", {12, -1, 99, 3, 5}, "A", "T", "", "", "", "T.wav"},
        {"missing artist gives the brand",
         {7, 3, 5, 5, 5},
         nullptr,
         "T",
         "",
         "",
         "<Brand>Acme</Brand>",
         "Acme - T.wav"},
        {"house id falls back to the list",
         {10, 6, 8, 9, 11},
         "A",
         "T",
         "",
         "",
         "<ADID>AD1</ADID><Advertiser>Adv</Advertiser><Client>Cl</Client><Length>30</Length><HOUSEIDS><HOUSEID>HX/1</"
         "HOUSEID></HOUSEIDS>",
         "HX_1 - AD1 - Adv - Cl - 30.wav"},
        {"album", {4, 5, 5, 5, 5}, "A", "T", "", "", "", "Unknown.wav"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        settings.download_advanced_set_1 = c.codes[0];
        settings.download_advanced_set_2 = c.codes[1];
        settings.download_advanced_set_3 = c.codes[2];
        settings.download_advanced_set_4 = c.codes[3];
        settings.download_advanced_set_5 = c.codes[4];
        std::string xml = "<Audio><Title>" + std::string(c.title) + "</Title>";
        // A null artist leaves the element out, while "" writes an empty one; the two are
        // different cases.
        if (c.artist) xml += "<Artist>" + std::string(c.artist) + "</Artist>";
        xml += "<DiscNumber>" + std::string(c.disc) + "</DiscNumber><TrackNumber>" + c.track + "</TrackNumber>" +
               c.extra + "<PlenkUrl>http://x/f/x.wav?q</PlenkUrl></Audio>";
        auto item = Parse(xml);
        EXPECT_EQ(item->file_name, c.fileName);
    }
}

TEST_F(DownloadItemTest, ExtensionsAndLongNames)
{
    // The extension starts at the first dot, so a.b.wav gives ".b.wav", and a name without a dot
    // comes back whole. The ".plenk" ending is dropped only when the encrypted flag is set:
    // pic.jpg.plenk without it keeps ".jpg.plenk".
    struct Case {
        const char* url;
        bool encrypted;
        const char* server;
        const char* extension;
    } cases[] = {
        {"http://x/d/track.wav.plenk?a", true, "track.wav.plenk", ".wav"},
        {"http://x/d/track.plenk?a", true, "track.plenk", ""},
        {"http://x/d/a.b.wav?a", true, "a.b.wav", ".b.wav"},
        {"http://x/d/noext?a", true, "noext", "noext"},
        {"http://x/d/pic.jpg.plenk?a", false, "pic.jpg.plenk", ".jpg.plenk"},
        {"http://x/d/a.wav", true, "", ""},
    };
    for (const auto& c : cases) {
        std::string server = ServerFileNameOf(c.url);
        EXPECT_EQ(server, c.server) << c.url;
        EXPECT_EQ(ExtensionOf(server, c.encrypted), c.extension) << c.url;
    }

    std::string longTitle(200, 't');
    auto audio = Parse("<Audio><Title>" + longTitle + "</Title><Artist>a</Artist></Audio>");
    // The joined name is cut after 124 characters, here "a - " and 120 letters, and three dots
    // bring it to 127. The image and the caption below are cut after 125 and reach 128.
    EXPECT_EQ(audio->display_name, "a - " + std::string(120, 't') + "...");
    EXPECT_EQ(audio->display_name.size(), 127u);
    auto image = Parse("<Image><Title>" + longTitle + "</Title><PlenkUrl>http://x/p.jpg?q</PlenkUrl></Image>");
    EXPECT_EQ(image->display_name, std::string(125, 't') + "...");
    // For an image, destination_folder holds the full file path, and the title in it is not
    // shortened to the display length.
    EXPECT_EQ(image->destination_folder, settings.audio_download_folder + "/" + longTitle + ".jpg");
    // The video has no URL of its own here. The caption takes the video's title and the extension
    // from its own URL.
    auto video = Parse("<Video><Title>" + longTitle +
                       "</Title><SCC><PlenkUrl>http://x/c.scc?q</PlenkUrl><FileSize>12</FileSize></SCC></Video>");
    EXPECT_EQ(video->caption.has_caption, 1);
    EXPECT_EQ(video->caption.kind, 3);
    EXPECT_EQ(video->caption.file_name, longTitle + ".scc");
    EXPECT_EQ(video->caption.display_name, std::string(125, 't') + "...");
    EXPECT_DOUBLE_EQ(video->caption.FileSize, 12);
}

TEST_F(DownloadItemTest, MoreThanTwentyHouseIdsDoNotOverflow)
{
    std::string ids;
    for (int i = 0; i < 30; ++i) ids += "<HOUSEID>H" + std::to_string(i) + "</HOUSEID>";
    auto item = Parse("<Video><Title>T</Title><HOUSEIDS>" + ids + "</HOUSEIDS></Video>");
    // The first 20 of the 30 ids are kept and the rest are dropped, so the last valid index is 19
    // and holds H19.
    EXPECT_EQ(item->house_id_count, 20);
    EXPECT_EQ(item->house_ids[19], "H19");
}

TEST_F(DownloadItemTest, HostileValuesNeverLeaveTheirFolder)
{
    // Covers climbing out with "..", absolute paths, separators of both kinds, names made only of
    // dots, and control characters.
    const char* hostile[] = {"../x", "../../../../etc/passwd", "/etc/x",     "a/b", "..",
                             ".",    "bad\x01\x1fname",        "\\..\\..\\x"};
    // Longer than the 255 bytes that common file systems allow for one name.
    std::string longName(300, 'n');
    std::vector<std::string> values(std::begin(hostile), std::end(hostile));
    values.push_back(longName);
    settings.download_advanced_set_1 = 6;   // ADID, used unchanged in the name
    settings.download_advanced_set_2 = 0;   // disc number, likewise
    settings.download_advanced_set_3 = 1;   // track number, likewise
    settings.download_advanced_set_4 = 10;  // house id
    settings.download_advanced_set_5 = 3;
    settings.audio_download_folder_create_sub_folder = 1;
    for (const auto& value : values) {
        SCOPED_TRACE(value);
        for (const char* kind : {"Audio", "Video", "Image", "Document"}) {
            // The same value goes into each field that can reach a path: the release folder, the
            // parts of the name, and the URLs that give the temporary and caption names.
            std::string xml = "<Release><Artist>" + value + "</Artist><Title>" + value + "</Title></Release><" + kind +
                              "><Title>" + value + "</Title><ADID>" + value + "</ADID><DiscNumber>" + value +
                              "</DiscNumber><TrackNumber>" + value + "</TrackNumber><HouseID>" + value +
                              "</HouseID><PlenkUrl>http://x/" + value + "?q</PlenkUrl><SCC><PlenkUrl>http://x/" +
                              value + "?q</PlenkUrl></SCC></" + kind + ">";
            auto item = Parse(xml);
            if (!item->parsed) continue;  // control characters are not XML: the reply is refused
            // Only videos have a folder of their own; audio, images and documents all go to the
            // audio folder.
            std::string folder =
                std::string(kind) == "Video" ? settings.video_download_folder : settings.audio_download_folder;
            // Kinds above 1 keep their full file path in destination_folder, so that is the field
            // to check for them.
            std::string destination = item->kind <= 1 ? item->destination_path : item->destination_folder;
            EXPECT_TRUE(IsPathInside(folder, destination)) << destination;
            EXPECT_TRUE(IsPathInside(home / "data/tmp", item->temporary_path)) << item->temporary_path;
            EXPECT_LE(std::filesystem::path(destination).filename().string().size(), 255u);
            EXPECT_LE(std::filesystem::path(item->temporary_path).filename().string().size(), 255u);
            // These values are turned into usable names, not refused, so the delivery still goes
            // ahead.
            EXPECT_TRUE(item->path_error.empty()) << item->path_error;
        }
    }
}

TEST_F(DownloadItemTest, SizeMustBeAByteCount)
{
    // A whole number written with ".0" is accepted, while fractions, negative values, exponents
    // and words are not. 9007199254740992 is 2^53, up to which a double holds every whole number
    // exactly; 9223372036854775808 is 2^63, one more than a signed 64-bit integer can hold.
    struct Case {
        const char* kind;
        const char* size;
        bool accepted;
    } cases[] = {
        {"Audio", "12345.0", true},
        {"Audio", "0", true},
        {"Video", "9007199254740992", true},
        {"Audio", "1e30", false},
        {"Audio", "nan", false},
        {"Video", "inf", false},
        {"Audio", "-1", false},
        {"Audio", "12.5", false},
        {"Video", "9223372036854775808", false},
        {"Image", "-5", false},
        {"Document", "99999999999999999999", false},
        {"Image", "2048", true},
        {"Image", "1e30", false},
        {"Document", "NaN", false},
        {"Image", "12.5", false},
        {"Document", "inf", false},
        {"Document", "4096.0", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + c.size);
        auto item =
            Parse(std::string("<") + c.kind + "><Title>T</Title><PlenkUrl>http://x/a.wav?q</PlenkUrl><FileSize>" +
                  c.size + "</FileSize></" + c.kind + ">");
        // A bad size does not make the XML unreadable: parsed stays 1 and the refusal shows in
        // path_error.
        ASSERT_EQ(item->parsed, 1);
        EXPECT_EQ(item->path_error.empty(), c.accepted) << item->path_error;
    }
    // The video's own size of 10 is fine, so the refusal can come only from the caption.
    auto caption = Parse(
        "<Video><Title>T</Title><PlenkUrl>http://x/v.mp4?q</PlenkUrl><FileSize>10</FileSize>"
        "<SCC><PlenkUrl>http://x/v.scc?q</PlenkUrl><FileSize>-3</FileSize></SCC></Video>");
    EXPECT_FALSE(caption->path_error.empty()) << "a caption's size counts too";
    // Reading digits up to the first other character would turn "1e30" into 1 and accept it.
    caption = Parse(
        "<Video><Title>T</Title><PlenkUrl>http://x/v.mp4?q</PlenkUrl><FileSize>10</FileSize>"
        "<SCC><PlenkUrl>http://x/v.scc?q</PlenkUrl><FileSize>1e30</FileSize></SCC></Video>");
    EXPECT_FALSE(caption->path_error.empty()) << "nor is a caption's size cut at its first non-digit";
}

// A folder on a delivery's way that a link loop keeps from being followed is
// named with what stands there in the delivery's refusal and its log line;
// nothing is lost. A path that is followed and lies outside is still "outside".
TEST_F(DownloadItemTest, APathThroughALinkLoopNamesTheLoopNotOutside)
{
    namespace fs = std::filesystem;
    // Makes the release folder part of the path, so that a link can stand at that level too.
    settings.video_download_folder_create_sub_folder = 1;
    const std::string video = settings.video_download_folder;
    const std::string release = video + "/Local Artist - Sample Release";
    const std::string file = release + "/Local Artist - Clip.mov";
    const std::string tmp = home / "data/tmp";
    // `at` leads to `other`, which leads back.
    const auto loop = [](const std::string& at, const std::string& other) {
        // Whatever stands at this place has to go first, because a link cannot be created over an
        // existing entry.
        fs::remove_all(at);
        fs::create_symlink(other, at);
        fs::create_symlink(at, other);
    };
    const std::string looping = " is out of reach (the folder ";
    // The make function prepares the folders for one case, and why is the end of the refusal. The
    // flag says whether the message begins with the temporary file or with the destination.
    struct Case {
        const char* name;
        std::function<void()> make;
        bool namesTemporaryFile;  // else the destination
        std::string why;
    };
    const Case cases[] = {
        {"the video folder loops through a second link", [&] { loop(video, home / "video2"); }, false,
         looping + video + " cannot be reached: too many levels of links)"},
        {"the release folder loops", [&] { loop(release, video + "/release2"); }, false,
         looping + release + " cannot be reached: too many levels of links)"},
        {"data/tmp loops", [&] { loop(tmp, home / "data/tmp2"); }, true,
         looping + tmp + " cannot be reached: too many levels of links)"},
        {"the file's own name loops",
         [&] {
             // The release folder is real here and only the last name loops, so the message names
             // the file itself without the words "the folder".
             fs::create_directories(release);
             loop(file, release + "/clip2");
         },
         false, " is out of reach (" + file + " cannot be reached: too many levels of links)"},
        {"the release folder leads outside",
         [&] {
             // This link can be followed to its end, so the refusal says "outside" and not "cannot
             // be reached".
             fs::create_directories(home / "elsewhere");
             fs::create_symlink(home / "elsewhere", release);
         },
         false, " is outside " + video},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case left, since its links would change the next result. Where
        // a link stands in place of the folder, remove_all deletes the link and not what it leads
        // to.
        fs::remove_all(video);
        fs::create_directories(video);
        fs::remove_all(home / "data");
        fs::create_directories(home / "data");
        fs::remove(home / "video2");
        fs::remove_all(home / "elsewhere");
        c.make();
        // Taken after the links are made, so that they are among the entries that must still be
        // there afterwards.
        const std::vector<std::string> before = EntriesBelow(home.path());
        LogCapture log;
        auto item = Parse(
            "<Release><Artist>Local Artist</Artist><Title>Sample Release</Title></Release>"
            "<Video><Title>Clip</Title><Artist>Local Artist</Artist><PlenkUrl>http://x/clip.mov.plenk?q</PlenkUrl>"
            "<FileSize>10</FileSize><MediaID>10501</MediaID></Video>");
        ASSERT_EQ(item->parsed, 1);
        // The whole refusal is compared, so it must name the right file as well as the right
        // reason.
        const std::string refused = (c.namesTemporaryFile ? "temporary file " + item->temporary_path
                                                          : "destination " + item->destination_path) +
                                    c.why;
        EXPECT_EQ(item->path_error, refused);
        EXPECT_TRUE(log.contains("ERROR CDLGDOWNLOAD: Refusing delivery 10501: " + refused)) << log.all();
        const std::vector<std::string> after = EntriesBelow(home.path());
        // The earlier entries must all be found among the later ones, while new ones, such as a
        // folder made by the parse, are allowed. Each link is listed with its target, so a
        // redirected link would count as lost.
        EXPECT_TRUE(std::includes(after.begin(), after.end(), before.begin(), before.end())) << "something was lost";
    }
}

TEST(DeliveryText, UnescapeSanitizeAndDots)
{
    // The last part shows that the text is unescaped only once: "&amp;lt;" becomes "&lt;" and not
    // "<".
    EXPECT_EQ(UnescapeXmlText("&lt;a&gt; &quot;b&quot; &apos;c&apos; &amp;lt;"), "<a> \"b\" 'c' &lt;");
    // Has each of the nine replaced characters once. Each becomes one underscore, so the length
    // stays the same.
    std::string name = "a\"b\\c/d:e*f?g<h>i|j";
    SanitizeFileName(name);
    EXPECT_EQ(name, "a_b_c_d_e_f_g_h_i_j");
    std::string empty;
    SanitizeFileName(empty);
    EXPECT_EQ(empty, "");
    // The dots and the trailing spaces go, but the leading space stays.
    EXPECT_EQ(RemoveDotsAndCut(" J.B. - Mr. Smith.  "), " JB - Mr Smith");
}

TEST(PathSafety, ComponentsAndContainment)
{
    // Without its slash the text is a single name, so the two dots at its start do no harm. A name
    // that is nothing but ".." would still mean the parent folder, so it becomes an underscore.
    EXPECT_EQ(SanitizePathComponent("../x"), ".._x");
    EXPECT_EQ(SanitizePathComponent(".."), "_");
    EXPECT_EQ(SanitizePathComponent("a\tb"), "a_b");
    std::string cut = SanitizePathComponent(std::string(300, 'a') + ".wav");
    EXPECT_EQ(cut.size(), 255u);
    // The cut is made before the extension: 251 letters and the 4 characters of ".wav" make 255.
    EXPECT_EQ(cut.substr(251), ".wav");
    std::string utf8;
    for (int i = 0; i < 200; ++i) utf8 += "\xC3\xA9";
    // Each character takes two bytes, 400 in all. A cut at 255 would split the 128th character, so
    // 127 whole ones remain, which is 254 bytes.
    EXPECT_EQ(SanitizePathComponent(utf8).size(), 254u) << "cut on a character boundary";

    EXPECT_TRUE(IsPathInside("/srv/a", "/srv/a/b"));
    EXPECT_TRUE(IsPathInside("/srv/a/", "/srv/a/b/c"));
    // The folder itself does not count as being inside it.
    EXPECT_FALSE(IsPathInside("/srv/a", "/srv/a"));
    // The ".." is resolved before comparing, which gives /srv/b.
    EXPECT_FALSE(IsPathInside("/srv/a", "/srv/a/../b"));
    // Whole path parts are compared, so a shared beginning of the text is not enough.
    EXPECT_FALSE(IsPathInside("/srv/a", "/srv/ab"));
}
