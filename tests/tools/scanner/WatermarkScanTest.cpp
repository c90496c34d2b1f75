// The scan through the real watermark library and the local service.
#include "core/settings/AgentSettings.h"
#include "core/webservices/WebServicesDownload.h"
#include "tests/support/PollUntil.h"
#include "tests/support/PostedCalls.h"
#include "tests/tools/cd/SoxCdRipSource.h"
#include "tests/tools/scanner/ScannerFixture.h"
#include "tools/scanner/WatermarkLookup.h"
#include "tools/scanner/WatermarkScanList.h"
#include "tools/scanner/WatermarkScannerModel.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <sys/stat.h>
#include <thread>

using namespace plenk;
using namespace plenk::test;
namespace fs = std::filesystem;

namespace {

// Runs list, detector and service lookup directly on the test's thread, with neither page nor
// controller in between.
class WatermarkScanTest : public ScannerTest {
protected:
    // Returns the rows as the scan reported them through its callback, in list order. A file the
    // list refuses takes no place in the result, and a row that is never reported stays a default
    // ScanRow.
    std::vector<ScanRow> Scan(const std::vector<std::string>& files)
    {
        WatermarkScanList list(Tmp());
        list.AddFiles(files);
        std::vector<ScanRow> done(static_cast<size_t>(list.Count()));
        QelDllDetector detector(std::chrono::seconds(60));
        ScanRows(
            list.Rows(), detector,
            [](const std::string& mark, std::string& reply) {
                // Any result but Success counts as a failed lookup. The reply text is judged later
                // by the scan, so a malformed reply still returns true here.
                return GetWatermarkMetadata(kToken, kContactXml, mark, reply) == Success;
            },
            {}, [&](int index, const ScanRow& row) { done[static_cast<size_t>(index)] = row; });
        return done;
    }
};

TEST_F(WatermarkScanTest, MarkedWavAndMp3NameTheirRecipientUnmarkedReadsFalse)
{
    auto rows = Scan({m_marked, m_markedMp3, m_unmarked});
    ASSERT_EQ(rows.size(), 3u);
    for (int i : {0, 1}) {
        const ScanRow& row = rows[static_cast<size_t>(i)];
        EXPECT_EQ(row[kScanMark], "True") << i;
        EXPECT_EQ(row[kScanConfirmed], "True");
        EXPECT_EQ(row[kScanRecipientName], "Jane Doe");
        EXPECT_EQ(row[kScanOrganization], "Morning Desk");  // no OrganizationName: the contact list
        EXPECT_EQ(row[kScanWatermarkId], "MV-801/B-17");
        EXPECT_EQ(row[kScanRecipientData], "Studio 2\nLine 3");
        EXPECT_EQ(row[kScanTitle], "Sample Song");
        EXPECT_EQ(row[kScanArtist], "Sample Artist");
        EXPECT_EQ(row[kScanCreatedDate], "2026-12-01T08:30:00");
        EXPECT_EQ(row[kScanMediaValueId], "801");
        EXPECT_EQ(row[kScanContactId], "4711");
    }
    EXPECT_EQ(rows[0][kScanFormat], "WAV");
    EXPECT_EQ(rows[1][kScanFormat], "MP3");
    EXPECT_EQ(rows[2][kScanMark], "False");

    auto queries = m_service.requestsOf("GetWatermarkMetadata");
    // Three files but two requests: a file without a mark must not reach the service.
    ASSERT_EQ(queries.size(), 2u);
    for (const auto& query : queries) {
        // The engine's 32 digits end in three zeros, so 29 are sent. The contact XML contains
        // spaces, quotes, an ampersand and a #, which would spoil a query string if sent raw, so
        // equality here also checks the escaping.
        EXPECT_EQ(query["query"]["watermark"][0], kServiceMark);
        EXPECT_EQ(query["query"]["contactInfoXML"][0], kContactXml);
    }
}

// The truncated file sits between two good ones, so the third row shows that the same detector
// still works after an error. Listing one file twice gives two rows.
TEST_F(WatermarkScanTest, EngineErrorMarksOneRowFalseAndTheScanGoesOn)
{
    auto rows = Scan({m_marked, m_truncated, m_marked});
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0][kScanMark], "True");
    EXPECT_EQ(rows[1][kScanMark], "False");
    EXPECT_EQ(rows[2][kScanMark], "True");
    EXPECT_TRUE(m_log.contains("WATERMARK: Scanning"));
}

// What the service answers decides the details, never whether the mark was found.
TEST_F(WatermarkScanTest, ServiceRepliesDecideTheDetails)
{
    // The mark column stays "True" for each reply that arrives, even one that is not XML, and the
    // recipient is filled only when there is exactly one WatermarkData. The fault makes the lookup
    // itself fail, and then the row reads "False".
    struct Case {
        const char* name;
        std::string reply;  // empty: a TOKEN_EXPIRED fault
        const char* mark;
        const char* recipient;
    } cases[] = {
        {"no WatermarkData", "<WatermarkMetadata><Other/></WatermarkMetadata>", "True", ""},
        {"two WatermarkData",
         "<WatermarkMetadata><WatermarkData><ReceiverName>a</ReceiverName></WatermarkData>"
         "<WatermarkData><ReceiverName>b</ReceiverName></WatermarkData></WatermarkMetadata>",
         "True", ""},
        {"not XML", "this is <not xml", "True", ""},
        {"one WatermarkData", "<W><WatermarkData><ReceiverName>Solo</ReceiverName></WatermarkData></W>", "True",
         "Solo"},
        {"expired token", "", "False", ""},
    };
    for (const auto& c : cases) {
        if (c.reply.empty())
            scriptFault("GetWatermarkMetadata", "error:TOKEN_EXPIRED");
        else
            m_service.setReply("GetWatermarkMetadata", c.reply, 200, true, 1);
        // Each case scans with a new list and detector, so no row carries over from the case
        // before.
        auto rows = Scan({m_marked});
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0][kScanMark], c.mark) << c.name;
        EXPECT_EQ(rows[0][kScanConfirmed], c.mark) << c.name;
        EXPECT_EQ(rows[0][kScanRecipientName], c.recipient) << c.name;
    }
}

TEST(WatermarkMark, TrailingZerosAreCutButTheFirstCharacterStays)
{
    EXPECT_EQ(MarkForLookup("12345678901234567890123456789000"), "12345678901234567890123456789");
    EXPECT_EQ(MarkForLookup("00000000000000000000000000000000"), "0");
    // The explicit length of 9 keeps the NUL and "junk" in the string. The mark ends at the NUL,
    // which leaves "1230", and cutting the zero gives "123".
    EXPECT_EQ(MarkForLookup(std::string("1230\0junk", 9)), "123");
}

TEST_F(WatermarkScanTest, AddingCopiesOnlyWavAndMp3FilesIntoTheTemporaryFolder)
{
    // A folder whose name ends in .wav: the extension alone must not be enough to get a row.
    fs::create_directories(m_media / "folder.wav");
    WriteFile(m_media / "notes.txt", "text");
    WatermarkScanList list(Tmp());
    auto result = list.AddFiles({m_marked, m_media / "folder.wav", m_media / "notes.txt", m_markedMp3});
    EXPECT_EQ(result.added, 2);
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Row(0)[kScanFileName], "marked");
    EXPECT_EQ(fs::path(list.Row(0)[kScanPath]).parent_path(), fs::path(Tmp()));
    // The row's path lies in the temporary folder, and the equal checksum shows that the copy is
    // complete.
    EXPECT_EQ(Md5sum(list.Row(0)[kScanPath]), Md5sum(m_marked));

    // The same path 150 times: duplicates are not merged, so the first 100 fill the list and the
    // other 50 are dropped with overLimit set.
    std::vector<std::string> many(150, m_unmarked);
    WatermarkScanList big(Tmp());
    auto capped = big.AddFiles(many);
    EXPECT_EQ(capped.added, 100);
    EXPECT_TRUE(capped.overLimit);
}

TEST_F(WatermarkScanTest, RemovingNeverDeletesAFileOutsideTheTemporaryFolder)
{
    auto listing = [&] { return RunCommand("ls -l '" + m_media.path() + "'"); };
    // The long listing holds names, sizes and times, so comparing it later reveals a changed file
    // as well as a deleted one.
    const std::string before = listing();
    // data/tmp is a file: every copy fails and the rows point at the user's files.
    fs::remove_all(Tmp());
    WriteFile(Tmp(), "not a folder");
    WatermarkScanList list(Tmp());
    list.AddFiles({m_marked, m_unmarked, m_markedMp3});
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list.Row(0)[kScanPath], m_marked);
    // Remove returns the row to select next. Three rows become two and then one, with row 0
    // selected each time; taking the last one leaves nothing to select, hence -1.
    EXPECT_EQ(list.Remove(0), 0);  // the new first row is selected
    EXPECT_EQ(list.Remove(1), 0);
    EXPECT_EQ(list.Remove(0), -1);
    EXPECT_EQ(listing(), before);

    // The page's own copies do go.
    fs::remove(Tmp());
    fs::create_directories(Tmp());
    WatermarkScanList copies(Tmp());
    copies.AddFiles({m_marked});
    // The path is copied out first because the row is gone after Remove.
    std::string copy = copies.Row(0)[kScanPath];
    copies.Remove(0);
    EXPECT_FALSE(fs::exists(copy));
    EXPECT_EQ(listing(), before);
}

// The page's controller without a window: the add and scan worker, its
// results handed over only through the window's thread.
class RecordingScannerView final : public ScannerPageView {
public:
    void ShowWait(const std::string& text) override { waits.push_back(text); }
    void RowsAdded(int first, bool wasEmpty, bool overLimit) override { added.push_back({first, wasEmpty, overLimit}); }
    void RowScanned(int index) override { scanned.push_back(index); }
    void ScanEnded() override { ended = true; }

    // The defaulted comparison lets a test compare the whole vector of calls at once.
    struct Added {
        int first;
        bool wasEmpty, overLimit;
        bool operator==(const Added&) const = default;
    };
    // Plain vectors without a lock are enough as long as the view is called only from closures
    // that the test's own thread runs.
    std::vector<std::string> waits;
    std::vector<Added> added;
    std::vector<int> scanned;
    bool ended = false;
};

// PostedCalls stands in for the window's event loop: what the worker posts waits in a queue until
// the test runs it, so the state before and after the hand-over can be checked separately.
TEST_F(WatermarkScanTest, ControllerAddsAndScansOnItsWorkerAndHandsOverOnTheWindowsThread)
{
    RecordingScannerView view;
    PostedCalls window;
    WatermarkScannerModel model(view, window.Post());
    AgentSettings settings;
    settings.agent_token = kToken;
    settings.contact_info_xml = kContactXml;
    EXPECT_FALSE(model.StartScan(settings));  // no rows

    ASSERT_TRUE(model.AddFiles(m_home.path(), {m_marked, m_unmarked}));
    // Both refusals hold however fast the worker is, because adding ends only when its posted
    // hand-over runs, and the test has run nothing yet.
    EXPECT_FALSE(model.AddFiles(m_home.path(), {m_marked}));  // one worker at a time
    EXPECT_FALSE(model.StartScan(settings));
    // Both files listed, nothing handed over: the worker never touches the list.
    ASSERT_TRUE(window.WaitFor(3));
    // The three waiting calls are one wait text for each file and the final hand-over, which is
    // what puts the rows into the list.
    EXPECT_EQ(model.Count(), 0);
    ASSERT_TRUE(window.RunUntil([&] { return !model.IsAdding(); }));
    // One report covers both files: the first new row is 0, the list was empty before, and the
    // limit was not reached.
    EXPECT_EQ(view.added, (std::vector<RecordingScannerView::Added>{{0, true, false}}));
    EXPECT_EQ(view.waits, (std::vector<std::string>{"Please Wait Adding file:\n" + m_marked,
                                                    "Please Wait Adding file:\n" + m_unmarked}));
    ASSERT_EQ(model.Count(), 2);

    ASSERT_TRUE(model.StartScan(settings));
    EXPECT_TRUE(model.IsScanning());
    ASSERT_TRUE(window.RunUntil([&] { return view.ended; }));
    EXPECT_FALSE(model.IsScanning());
    EXPECT_EQ(view.scanned, (std::vector<int>{0, 1}));
    EXPECT_EQ(model.List().Row(0)[kScanRecipientName], "Jane Doe");
    EXPECT_EQ(model.List().Row(1)[kScanConfirmed], "False");

    // A controller that goes while its worker runs waits for it; what was
    // posted is never run.
    auto early = std::make_unique<WatermarkScannerModel>(view, [](std::function<void()>) {});
    ASSERT_TRUE(early->AddFiles(m_home.path(), {m_unmarked}));
    // The destructor has to join the worker without help from the window, since this post function
    // discards what it is given. Waiting for a posted call here would never end.
    early.reset();
}

// The controller goes while its worker adds many files: the worker ends
// after the file it copies and is joined, so no copy is made after.
TEST_F(WatermarkScanTest, ControllerThatGoesStopsTheAddAfterTheCurrentFile)
{
    constexpr int kFiles = 8;
    RecordingScannerView view;
    // Both values are atomic because the post function runs on the worker while the test reads and
    // sets them.
    std::atomic<int> posted{0};
    std::atomic<bool> goingAway{false};
    // Nothing posted is run; the first post (before the first copy) lasts
    // until the controller goes, and a moment more.
    auto model = std::make_unique<WatermarkScannerModel>(view, [&](std::function<void()>) {
        // Only the first post blocks. Later ones return at once, so a worker that failed to stop
        // would quickly copy the remaining files and be noticed.
        if (++posted > 1) return;
        PollUntil([&] { return goingAway.load(); });
        // The pause gives the destructor time to request the stop before the worker moves on;
        // without it the worker could reach the second file first.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    });
    ASSERT_TRUE(model->AddFiles(m_home.path(), std::vector<std::string>(kFiles, m_truncated)));
    ASSERT_TRUE(PollUntil([&] { return posted > 0; }));
    // This must come before the reset: the reset waits for the worker, and the worker is waiting
    // for this flag.
    goingAway = true;
    model.reset();
    // SetUp left the folder empty, so its entries are exactly the copies made. The file already
    // under way is still finished, which gives one out of eight.
    const auto copies = std::distance(fs::directory_iterator(Tmp()), fs::directory_iterator());
    EXPECT_EQ(copies, 1) << "files copied after the teardown began";
    EXPECT_EQ(posted, 2) << "the first file's wait text and the hand-over the window drops";
}

// "Add From CD" without its windows: a stand-in drive rips with sox into the
// temporary upload folder, each ripped track a row; nothing while the worker
// runs or when the rip fails.
TEST_F(WatermarkScanTest, ControllerAddsTheRippedTracksOfACdAsRows)
{
    RecordingScannerView view;
    PostedCalls window;
    WatermarkScannerModel model(view, window.Post());
    // The false makes this source's rip fail, and a failed rip must leave no rows behind.
    SoxCdRipSource failing(2, false);
    EXPECT_FALSE(model.AddFromCd(m_home.path(), failing));
    EXPECT_EQ(model.Count(), 0);

    ASSERT_TRUE(model.AddFiles(m_home.path(), {m_unmarked}));
    SoxCdRipSource cd(2);
    // Refused even if the copy is already done, because the hand-over is still in the queue.
    EXPECT_FALSE(model.AddFromCd(m_home.path(), cd));
    ASSERT_TRUE(window.RunUntil([&] { return !model.IsAdding(); }));

    ASSERT_TRUE(model.AddFromCd(m_home.path(), cd));
    // The rip finishes inside the call: its rows are in the list without running anything from the
    // window's queue.
    EXPECT_FALSE(model.IsRipping());
    ASSERT_EQ(model.Count(), 3);
    // Row 0 is the file added earlier, so the tracks follow as rows 1 and 2, and row and track
    // numbers agree.
    for (int row = 1; row < 3; ++row) {
        const ScanRow& values = model.List().Row(row);
        EXPECT_EQ(values[kScanFileName], "Track " + std::to_string(row));
        EXPECT_EQ(values[kScanFormat], "WAV");
        EXPECT_EQ(fs::path(values[kScanPath]).parent_path(), fs::path(m_home / "data/tmp/upload"));
        EXPECT_TRUE(fs::exists(values[kScanPath]));
    }
}

}  // namespace
