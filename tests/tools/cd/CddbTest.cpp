// CDDB replies and the disc ID, against the public algorithm applied to
// cd-info's view of the same image.
#include "tests/platform/optical/CdImages.h"
#include "tools/cddb/CddbClient.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace plenk {
namespace {

TEST(CddbProtocol, QueryRepliesAndTheirFaults)
{
    struct Case {
        const char* reply;
        bool ok;
        std::size_t matches;
    };
    // A 200 reply carries its one match on the status line, while 210 and 211 announce a list that
    // has to end with a lone "." line. 202 is a valid answer with zero matches, so ok and the
    // match count are checked separately. The zz case fails on an id that is not hexadecimal.
    const Case cases[] = {
        {"200 rock 0a0b0c0d Artist / Album\r\n", true, 1},
        {"202 No match found\r\n", true, 0},
        {"211 Found inexact matches, list follows (until terminating `.')\r\nrock 0000000a A / B\r\njazz 0000000b "
         "C\r\n.\r\n",
         true, 2},
        {"211 Found inexact matches\r\nrock 0000000a A / B\r\n", false, 0},  // no closing "."
        {"rock 0000000a A / B\r\n.\r\n", false, 0},                          // no status code
        {"", false, 0},
        {"500 Command syntax error\r\n", false, 0},
        {"210 Found\r\nrock zz A\r\n.\r\n", false, 0},
    };
    for (const Case& c : cases) {
        std::vector<CddbMatch> matches;
        std::string error;
        EXPECT_EQ(ParseCddbQueryReply(c.reply, matches, error), c.ok) << c.reply;
        EXPECT_EQ(matches.size(), c.matches) << c.reply;
    }
    std::vector<CddbMatch> matches;
    std::string error;
    // Only the first " / " splits artist from title, so "A / B / C" gives "A" and "B / C". Text
    // without a separator fills both fields.
    ASSERT_TRUE(ParseCddbQueryReply("211 x\r\nrock 0000000a A / B / C\r\njazz 0000000b Solo\r\n.\r\n", matches, error));
    EXPECT_EQ(DiscIdText(matches[0].discId), "0000000a");
    EXPECT_EQ(matches[0].artist, "A");
    EXPECT_EQ(matches[0].title, "B / C");
    EXPECT_EQ(matches[1].artist, "Solo");
    EXPECT_EQ(matches[1].title, "Solo");
}

// Short and cut replies read as no match, with a reason, and never throw.
TEST(CddbProtocol, ShortRepliesReadAsNoMatchWithoutAThrow)
{
    const char* const queryReplies[] = {
        "200", "200\r\n", "200 ", "200 \r\n", "200 rock", "200 rock\r\n", "200 rock 0a0b0c0d0e Title\r\n", "20", "21",
        "2", "", "\r\n", "211", "211\r\n", "210", "210 Found\r\nrock", "211 x\r\nrock 0000000a A\r\njazz", "2000",
        "200x rock 0a0b0c0d A", "abc", "\x00\x00\x00", ".", ".\r\n", "202",
    };
    for (const char* reply : queryReplies) {
        // The outputs start with a stale match and a count of 7, so the checks below fail if the
        // parser returns early without clearing them.
        std::vector<CddbMatch> matches{{"stale", 1, "a", "b"}};
        std::string error;
        std::size_t listed = 7;
        bool ok = true;
        EXPECT_NO_THROW(ok = ParseCddbQueryReply(reply, matches, error, &listed)) << reply;
        EXPECT_TRUE(matches.empty()) << reply;
        EXPECT_EQ(listed, 0u) << reply;
        if (!ok) EXPECT_FALSE(error.empty()) << reply;
        else EXPECT_EQ(std::string(reply), "202") << "only \"no match found\" is an answer";
    }
    // The last entry but one is a single reply built from two adjacent literals. Its track keys
    // have no number or one far too large for an index, and neither may add a track title.
    const char* const readReplies[] = {"210", "210\r\n", "21", "", "210 rock 0a\r\nDTITLE", "210\r\n=\r\nTTITLE=\r\n"
                                       "TTITLE99999999999=x\r\n.\r\n", "401"};
    for (const char* reply : readReplies) {
        CddbRecord record;
        std::string error;
        EXPECT_NO_THROW(ParseCddbReadReply(reply, record, error)) << reply;
        EXPECT_TRUE(record.trackTitles.empty()) << reply;
    }
}

// A list of 100,000 matches gives the first hundred and says how many came.
TEST(CddbProtocol, AHugeMatchListIsBounded)
{
    std::string reply = "211 Found inexact matches, list follows\r\n";
    // Each id is the loop index, so a last kept id of 99 proves that the first hundred were kept,
    // in order, while listed still counts all 100,000.
    for (int i = 0; i < 100000; ++i) reply += "rock " + DiscIdText(std::uint32_t(i)) + " A / T\r\n";
    reply += ".\r\n";
    std::vector<CddbMatch> matches;
    std::string error;
    std::size_t listed = 0;
    ASSERT_TRUE(ParseCddbQueryReply(reply, matches, error, &listed)) << error;
    EXPECT_EQ(matches.size(), kCddbMaxMatches);
    EXPECT_EQ(matches.back().discId, 99u);
    EXPECT_EQ(listed, 100000u);
}

TEST(CddbProtocol, ReadJoinsContinuedLines)
{
    CddbRecord record;
    std::string error;
    // Values of a repeated key are joined as they stand, before the title is split: "Long Art /
    // Long " plus "Title" gives the artist "Long Art" and the title "Long Title". Trimming the
    // trailing space of the first line would give "LongTitle".
    ASSERT_TRUE(
        ParseCddbReadReply("210 rock 0a entry follows\r\n# xmcd\r\nDTITLE=Long Art / Long \r\nDTITLE=Title\r\n"
                           "DGENRE=Rock\r\nTTITLE0=One\r\nTTITLE1=Tw\r\nTTITLE1=o\r\n.\r\n",
                           record, error));
    EXPECT_EQ(record.discArtist, "Long Art");
    EXPECT_EQ(record.discTitle, "Long Title");
    EXPECT_EQ(record.genre, "Rock");
    EXPECT_EQ(record.trackTitles, (std::vector<std::string>{"One", "Two"}));
    EXPECT_FALSE(ParseCddbReadReply("210 rock 0a\r\nDTITLE=A\r\n", record, error)) << "no closing dot";
    EXPECT_FALSE(ParseCddbReadReply("401 No such CD entry\r\n", record, error));
}

// Runs once for an audio disc and once with a data track in front, because the data track counts
// in the id too.
TEST(CddbProtocol, DiscIdFollowsThePublicAlgorithmOnCdInfosTrackList)
{
    test::TempDir dir;
    for (bool dataFirst : {false, true}) {
        const auto image = test::MakeCdImage(dir, dataFirst ? "mixed" : "audio", {190, 45, 60}, dataFirst);
        const auto info = test::CdInfoTracks(image.cue);
        // n: digit sums of each track's start in seconds; t: lead-out minus first start.
        int n = 0;
        std::vector<platform::TocEntry> toc;
        // The last entry of info is the lead-out, so the loop stops before it and uses the next
        // entry's start as each track's end.
        for (std::size_t i = 0; i + 1 < info.size(); ++i) {
            // Adding 150 frames, two seconds at 75 frames each, turns a sector number into a disc
            // time. The audio disc starts its tracks at 2, 192 and 237 seconds, with digit sums 2
            // + 12 + 12 = 26, or 1a in hex.
            for (int s = (info[i].lsn + 150) / 75; s > 0; s /= 10) n += s % 10;
            toc.push_back({info[i].number, info[i].lsn, info[i + 1].lsn, info[i].audio});
        }
        const int t = (info.back().lsn + 150) / 75 - (info.front().lsn + 150) / 75;
        // Digit sum in the top byte, playing time in the middle two, track count in the lowest.
        // For the audio disc 297 - 2 = 295 is 0127, and three tracks complete 1a012703.
        const std::uint32_t expected = std::uint32_t(n % 255) << 24 | std::uint32_t(t) << 8 | std::uint32_t(toc.size());
        const CddbDiscQuery query = CddbQueryFor(toc);
        EXPECT_EQ(query.discId, expected);
        EXPECT_EQ(DiscIdText(query.discId), dataFirst ? "1f012b04" : "1a012703");
        EXPECT_EQ(query.frameOffsets.front(), info.front().lsn + 150);
    }
}

TEST(CddbSite, PatternTakesTheLowerCasedServiceName)
{
    ::unsetenv("PLENK_CDDB_URL");
    CddbSite site;
    std::string error;
    // With the variable unset the built-in pattern applies, so this also pins the default path and
    // the plain http scheme.
    ASSERT_TRUE(CddbSiteFor("MusicBrainz", site, error)) << error;
    EXPECT_EQ(site.host, "freedb.musicbrainz.invalid") << "the default names no real host";
    EXPECT_EQ(site.path, "/~cddb/cddb.cgi");
    EXPECT_FALSE(site.secure);
    EXPECT_FALSE(CddbSiteFor("evil.com/x?", site, error)) << "the name is one host label";
    ::setenv("PLENK_CDDB_URL", "https://%s.localhost:8443/cgi/cddb.cgi", 1);
    // The name replaces %s in lower case, and the port is kept as text apart from the host.
    ASSERT_TRUE(CddbSiteFor("FreeDB", site, error));
    EXPECT_EQ(site.host, "freedb.localhost");
    EXPECT_EQ(site.port, "8443");
    EXPECT_TRUE(site.secure);
    ::unsetenv("PLENK_CDDB_URL");
    EXPECT_EQ(CddbHello().rfind("plenk ", 0), 0u);
}

}  // namespace
}  // namespace plenk
