// "Add From CD" on image drives, with CDDB answered by the local service.
#include "tests/platform/optical/CdImages.h"
#include "tests/support/LocalService.h"
#include "core/settings/ConnectionSettings.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ServerProcess.h"
#include "tests/tools/cd/CdTestSupport.h"
#include "tools/cd/UploadCdChoice.h"
#include "tools/cddb/CddbProtocol.h"

#include <cstdlib>
#include <string_view>
#include <gtest/gtest.h>
#include <unistd.h>

namespace plenk {
namespace {

using test::TempDir;

constexpr char kCddbPath[] = "/~cddb/cddb.cgi";

// Builds choices over image files and keeps the scripted messages, view and log that the tests
// read back afterwards.
class UploadCdChoiceTest : public ::testing::Test {
protected:
    // Environment variables and connection settings belong to the whole process, so values left
    // behind would reach the next test.
    void TearDown() override
    {
        ::unsetenv("PLENK_CD_IMAGES");
        ::unsetenv("PLENK_CDDB_URL");
        ::unsetenv("http_proxy");
        SetConnectionSettings({});
    }

    // Points the image drive at the cue and, when a lookup is wanted, the CDDB address at the
    // local service. The environment has to be set before the caller runs ReadDisc.
    std::unique_ptr<UploadCdChoice> ChoiceOver(const std::string& cue, bool lookup,
                                               const std::string& service = "freedb")
    {
        ::setenv("PLENK_CD_IMAGES", cue.c_str(), 1);
        if (lookup) {
            // A second call in the same test reuses the service. Its port then still fits the
            // address in PLENK_CDDB_URL, which the setenv below does not overwrite. That also lets
            // a test set its own address pattern first.
            if (!m_service) m_service = std::make_unique<test::LocalService>();
            const std::string url = "http://127.0.0.1:" + std::to_string(m_service->port()) + kCddbPath;
            ::setenv("PLENK_CDDB_URL", url.c_str(), 0);
        }
        UploadCdSetup setup{dir.path(), lookup, service, {dir / "tmp", PLENK_LIBRARY_DIR}, {2000, 3000, 3000}};
        return std::make_unique<UploadCdChoice>(messages, view, setup);
    }

    std::vector<std::string> Names(const UploadCdChoice& choice) const
    {
        std::vector<std::string> names;
        for (const auto& row : choice.Rows()) names.push_back(row.name);
        return names;
    }

    TempDir dir;
    test::ScriptedMessages messages;
    test::ScriptedLookupView view;
    test::LogCapture log;
    // Null until a test asks for a lookup or makes the service itself, so tests without a lookup
    // must not touch it.
    std::unique_ptr<test::LocalService> m_service;
};

TEST_F(UploadCdChoiceTest, TenTracksWithoutLookupAndTheirSelection)
{
    // Ten tracks of one second each, enough to cross from one-digit to two-digit track numbers.
    const auto image = test::MakeCdImage(dir, "ten", std::vector<int>(10, 1));
    auto choice = ChoiceOver(image.cue, false);
    ASSERT_TRUE(choice->ReadDisc());
    ASSERT_EQ(choice->DriveEntries().size(), 1u);
    EXPECT_EQ(choice->DriveEntries()[0], "PLENK Image Drive 1.0 (" + image.cue + ")");
    ASSERT_EQ(choice->Rows().size(), 10u);
    // Held as a reference and read again after OnAdd at the end of the test, so it has to show the
    // choice's live selection and not a copy taken here.
    const CdTrackSelection& s = choice->Selection();
    EXPECT_EQ(s.trackCount, 10);
    for (int i = 0; i < 10; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "Track%02d", i + 1);
        EXPECT_EQ(choice->Rows()[std::size_t(i)].name, name);
        EXPECT_EQ(s.title[std::size_t(i)], name);
        EXPECT_EQ(s.trackNumber[std::size_t(i)], i + 1);
        // Without a lookup the artist and display title stay empty, while the title falls back to
        // the row name.
        EXPECT_TRUE(s.artist[std::size_t(i)].empty());
        EXPECT_TRUE(s.displayTitle[std::size_t(i)].empty());
        EXPECT_EQ(s.fileExtension[std::size_t(i)], ".wav");
        EXPECT_EQ(s.targetFolder[std::size_t(i)], dir.path() + "/data/tmp/upload/");
        EXPECT_EQ(s.fileId[std::size_t(i)].size(), 36u);
    }
    // Indexes 8 and 9 are tracks 9 and 10, where the zero padding of the name ends.
    EXPECT_EQ(s.sourcePath[8], image.cue + "/Track09.cda");
    EXPECT_EQ(s.sourcePath[9], image.cue + "/Track10.cda");
    // PlayAddress takes a row index from zero, but the address carries the track number, so 9
    // becomes 10.
    EXPECT_EQ(choice->PlayAddress(9), "cdda://" + image.cue + "/10");

    // With nothing checked OnAdd returns false and shows one message. Checking row 2 then lets it
    // succeed, and the flags written to the selection are 0, 0, 1, 0.
    choice->UncheckAllRows();
    EXPECT_FALSE(choice->OnAdd());
    EXPECT_EQ(messages.shown, std::vector<std::string>{"No tracks have been selected!"});
    choice->SetChecked(2, true);
    EXPECT_TRUE(choice->OnAdd());
    EXPECT_EQ(std::vector<int>(s.selected.begin(), s.selected.begin() + 4), (std::vector<int>{0, 0, 1, 0}));
}

// The lookup takes the proxy of the connection settings, with its log-in, as
// every other request does; libcurl's proxy environment plays no part.
TEST_F(UploadCdChoiceTest, TheLookupGoesThroughTheConnectionSettingsProxy)
{
    // The proxy gets a folder of its own, apart from the one that holds the images and the library
    // folders.
    TempDir proxyDir;
    const int proxyPort = test::FreeLoopbackPort();
    const auto proxy = test::StartTinyProxy(proxyDir.path(), proxyPort, "plenk", "s3cret");
    ASSERT_TRUE(proxy->running());
    ConnectionSettings connection;
    connection.proxy_host = "127.0.0.1";
    connection.proxy_port = std::to_string(proxyPort);
    connection.proxy_user = "plenk";
    connection.proxy_pwd = "s3cret";
    // The lines that follow clear no_proxy, which could make libcurl go round the proxy, and point
    // http_proxy at a port on which the test starts nothing. A lookup that followed the
    // environment would therefore not get its titles.
    SetConnectionSettings(connection);
    ::unsetenv("no_proxy");
    ::unsetenv("NO_PROXY");
    ::setenv("http_proxy", ("http://127.0.0.1:" + std::to_string(test::FreeLoopbackPort())).c_str(), 1);

    const auto image = test::MakeCdImage(dir, "proxied", {190, 45, 60});
    auto choice = ChoiceOver(image.cue, true);
    ASSERT_TRUE(choice->ReadDisc());
    EXPECT_EQ(Names(*choice), (std::vector<std::string>{"First Light", "Second Wind", "Third Time"}));
    // One request for the query and one for the read. The proxy's own log then shows that they
    // went through it and not straight to the service.
    EXPECT_EQ(m_service->requestsTo(kCddbPath).size(), 2u);
    EXPECT_NE(test::ReadFile(proxyDir / "tinyproxy.log").find(kCddbPath), std::string::npos);
}

// The data track takes position 1 and gets no row, yet the audio tracks keep their numbers on the
// disc: row 0 is track 2 and row 2 is track 4. Row indexes and disc positions must not be mixed
// up.
TEST_F(UploadCdChoiceTest, DataFirstDiscListsEveryAudioTrackAtItsPosition)
{
    const auto image = test::MakeCdImage(dir, "mixed", {1, 2, 3}, true);
    auto choice = ChoiceOver(image.cue, false);
    ASSERT_TRUE(choice->ReadDisc());
    EXPECT_EQ(Names(*choice), (std::vector<std::string>{"Track02", "Track03", "Track04"}));
    const CdTrackSelection& s = choice->Selection();
    EXPECT_EQ(s.trackCount, 3);
    EXPECT_EQ(s.discPosition[2], 4);
    EXPECT_EQ(s.trackNumber[0], 2);
    EXPECT_EQ(s.length[2], "00:03");
    EXPECT_EQ(s.sourcePath[0], image.cue + "/Track02.cda");
}

TEST_F(UploadCdChoiceTest, NotAnAudioCdEndsTheWindow)
{
    // No image is made under this name, so the drive has no audio disc to read.
    auto choice = ChoiceOver(dir / "blank.cue", false);
    EXPECT_FALSE(choice->ReadDisc());
    EXPECT_EQ(messages.shown, std::vector<std::string>{"This is not an audio CD, please insert a valid audio CD!"});
}

TEST_F(UploadCdChoiceTest, OneMatchIsListedAtOnceAndTheQueryCarriesTheDiscId)
{
    // The lengths are in seconds, so the first track's 190 shows up as 03:10 below.
    const auto image = test::MakeCdImage(dir, "one", {190, 45, 60});
    auto choice = ChoiceOver(image.cue, true);
    ASSERT_TRUE(choice->ReadDisc());
    EXPECT_TRUE(view.offered.empty()) << "no choice window for one match";
    EXPECT_EQ(view.waits, 0) << "the wait box is hidden again";
    EXPECT_EQ(Names(*choice), (std::vector<std::string>{"First Light", "Second Wind", "Third Time"}));
    const CdTrackSelection& s = choice->Selection();
    EXPECT_EQ(s.artist[1], "The Testers");
    EXPECT_EQ(s.discTitle[1], "Loopback Songs");
    EXPECT_EQ(s.genre[1], "Rock");
    // The display title puts the track title first and the artist second.
    EXPECT_EQ(s.displayTitle[1], "Second Wind - The Testers");
    EXPECT_EQ(s.length[0], "03:10");
    EXPECT_EQ(LastCdDiscInfo().artist, "The Testers");
    EXPECT_EQ(LastCdDiscInfo().title, "Loopback Songs");

    // The query, recomputed from cd-info's track list with the public algorithm.
    const auto info = test::CdInfoTracks(image.cue);
    // The tracks start at 2, 192 and 237 seconds, whose digits add up to 26, and the lead-out is
    // at 297. The id is therefore 1a012703.
    int n = 0;
    std::string offsets;
    for (std::size_t i = 0; i + 1 < info.size(); ++i) {
        for (int sec = (info[i].lsn + 150) / 75; sec > 0; sec /= 10) n += sec % 10;
        offsets += " " + std::to_string(info[i].lsn + 150);
    }
    const int leadOut = (info.back().lsn + 150) / 75;
    // The 2 is the start of the first track in seconds, so the id holds 297 - 2 = 295. The last
    // number of the query is the full 297, not the difference.
    const std::uint32_t id = std::uint32_t(n % 255) << 24 | std::uint32_t(leadOut - 2) << 8 | 3u;
    char expected[256];
    std::snprintf(expected, sizeof expected, "cddb query %08x 3%s %d", id, offsets.c_str(), leadOut);
    const auto requests = m_service->requestsTo(kCddbPath);
    // The query comes first, and the read then uses the category and id of its match.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0]["query"]["cmd"][0], expected);
    EXPECT_EQ(requests[1]["query"]["cmd"][0], std::string("cddb read rock ") + DiscIdText(id));
    EXPECT_EQ(requests[0]["query"]["proto"][0], "6");
    // The zeroed buffer and the size less one keep a final zero byte even if the host name is cut.
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    const std::string hello = requests[0]["query"]["hello"][0];
    EXPECT_EQ(hello, std::string("plenk ") + host + " PLENKAPP 5.0.7.03");
    // The login name must not be sent. The check is skipped when the host name contains it, since
    // the hello text would then hold it anyway.
    if (const char* user = std::getenv("USER"); user && std::string(host).find(user) == std::string::npos) {
        EXPECT_EQ(hello.find(user), std::string::npos);
    }
}

TEST_F(UploadCdChoiceTest, ManyMatchesOfferAHundredRowsAndRowHundredReadsMatch99)
{
    const auto image = test::MakeCdImage(dir, "many", {10, 20});
    auto choice = ChoiceOver(image.cue, true);
    // Choices count from 1, because 0 means cancel, so 100 picks the entry at index 99.
    view.choice = 100;
    ASSERT_TRUE(choice->ReadDisc());
    ASSERT_EQ(view.offered.size(), 100u);
    // Starts at 2 and 12 seconds give the digit sum 5, the playing time is 30 seconds or 1e, and
    // there are two tracks: 05001e02.
    EXPECT_EQ(view.offered[0].discId, "05001e02");
    EXPECT_EQ(view.offered[99].artist, "Artist 99");
    EXPECT_EQ(view.offered[99].category, "misc");
    EXPECT_EQ(Names(*choice), (std::vector<std::string>{"Match 99 track 1", "Match 99 track 2"}));
    // The ids in the list count up from the disc's own, so the one at index 99 ends in 02 + 99 =
    // 101, which is 65 in hex. The read must use that id and category, not the ones of the disc.
    EXPECT_EQ(m_service->requestsTo(kCddbPath)[1]["query"]["cmd"][0], "cddb read misc 05001e65");
    EXPECT_TRUE(log.contains("PLENK Manager: FreeCDDB Result Return Size: 150"));
    // The log gives the full 150, so the cut to a hundred rows can be seen there.
    EXPECT_TRUE(log.contains("PLENK Manager: FreeCDDB The service listed 150 matches; the first 100 are offered"));
}

TEST_F(UploadCdChoiceTest, DiscTitleWithoutSeparatorAndEmptyTitles)
{
    const auto solo = test::MakeCdImage(dir, "solo", {7, 8, 9});
    auto choice = ChoiceOver(solo.cue, true);
    ASSERT_TRUE(choice->ReadDisc());
    // A disc title without " / " serves as both artist and title.
    EXPECT_EQ(choice->Selection().artist[0], "Solo Name");
    EXPECT_EQ(choice->Selection().discTitle[0], "Solo Name");

    const auto blank = test::MakeCdImage(dir, "blanks", {5, 6});
    choice = ChoiceOver(blank.cue, true);
    ::setenv("PLENK_CD_IMAGES", blank.cue.c_str(), 1);
    ASSERT_TRUE(choice->ReadDisc());
    // A missing title and a missing artist are each replaced by "Unknown" on their own, so the
    // second track keeps its title "Second".
    EXPECT_EQ(choice->Selection().displayTitle[0], "Unknown - Unknown");
    EXPECT_EQ(choice->Selection().displayTitle[1], "Second - Unknown");
}

// Whatever goes wrong in the lookup, ReadDisc still succeeds and lists the plain track names. The
// failure goes to the log and not into a message box.
TEST_F(UploadCdChoiceTest, EveryFailedLookupListsTheTocRows)
{
    const auto many = test::MakeCdImage(dir, "many", {10, 20});
    const auto gone = test::MakeCdImage(dir, "gone", {4, 4, 4, 4});
    const auto unknown = test::MakeCdImage(dir, "unknown", {3, 3});
    struct Case {
        const char* name;
        std::string cue;
        int choice;
        // Left empty, the service gives its own answer for the disc.
        std::string scripted;  // the next reply at the CDDB path, as it is
        int status;
        double delay;
    };
    // The middle line alone is 1,100,000 characters long, and the closing dot is present, so the
    // size is what should get the reply refused.
    const std::string huge = "210 rock 05001e02 list\r\n" + std::string(1100000, 'x') + "\r\n.\r\n";
    // Choice 0 cancels the match list. The truncated reply lacks its closing dot, and the silent
    // one is well formed but held back by the delay, so its lateness is what has to end the
    // lookup.
    const Case cases[] = {
        {"cancel", many.cue, 0, "", 200, 0},
        {"failing read", gone.cue, 1, "", 200, 0},
        {"no match", unknown.cue, 0, "", 200, 0},
        {"malformed", many.cue, 1, "this is no CDDB reply\r\n", 200, 0},
        {"status alone", many.cue, 1, "200", 200, 0},
        {"status alone, line ended", many.cue, 1, "200\r\n", 200, 0},
        {"truncated", many.cue, 1, "210 Found exact matches\r\nmisc 05001e02 A / B\r\n", 200, 0},
        {"oversized", many.cue, 1, huge, 200, 0},
        {"404", many.cue, 1, "not found", 404, 0},
        {"silent", many.cue, 1, "200 misc 05001e02 A / B\r\n", 200, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto choice = ChoiceOver(c.cue, true);
        // Comes after ChoiceOver, which creates the service in the first round, and drops what the
        // round before had set up.
        m_service->reset();
        if (!c.scripted.empty()) m_service->setReply(kCddbPath, c.scripted, c.status, false, 1, c.delay);
        view.choice = c.choice;
        log.clear();
        ASSERT_TRUE(choice->ReadDisc());
        EXPECT_EQ(choice->Rows().front().name, "Track01");
        EXPECT_TRUE(choice->Selection().displayTitle[0].empty());
        EXPECT_TRUE(choice->Selection().artist[0].empty());
        // The wait box has to be hidden on the failing paths too, not just after a good reply.
        EXPECT_EQ(view.waits, 0);
        // Both forms, with and without a line end, must lead to the same log text.
        if (std::string_view(c.name).starts_with("status alone")) {
            EXPECT_TRUE(log.contains("PLENK Manager: FreeCDDB Query failed: malformed match: 200")) << log.all();
        }
    }
    // Checked once after the loop, since messages are not cleared between cases and a box from any
    // of them would still be here.
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(UploadCdChoiceTest, ServiceNameReachesTheAddressInLowerCase)
{
    const auto image = test::MakeCdImage(dir, "one", {190, 45, 60});
    m_service = std::make_unique<test::LocalService>();
    // Set before ChoiceOver, which leaves an existing address alone. The %s is filled with the
    // service name.
    const std::string url = "http://%s.localhost:" + std::to_string(m_service->port()) + kCddbPath;
    ::setenv("PLENK_CDDB_URL", url.c_str(), 1);
    auto choice = ChoiceOver(image.cue, true, "MusicBrainz");
    ASSERT_TRUE(choice->ReadDisc());
    const auto requests = m_service->requestsTo(kCddbPath);
    ASSERT_FALSE(requests.empty()) << log.all();
    // The Host header shows the name in lower case, while the log line keeps the spelling from the
    // setup.
    EXPECT_EQ(requests[0]["headers"]["Host"], "musicbrainz.localhost:" + std::to_string(m_service->port()));
    EXPECT_TRUE(log.contains("PLENK Manager: FreeCDDB using service MusicBrainz"));
}

}  // namespace
}  // namespace plenk
