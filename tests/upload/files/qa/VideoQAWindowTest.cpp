// The video check's windows offscreen: the result page in the real web view
// against the local service, and the upload page's real add-files worker
// running the tests under the progress pop-up. Pictures of both go to
// build/screenshots/.
#include "core/media/MediaFileProperties.h"
#include "core/settings/AgentSettings.h"
#include "qaprobe/QATester.h"
#include "shell/widgets/CPlenkCBitmapButton.h"
#include "shell/widgets/CTextProgressCtrl.h"
#include "shell/widgets/browser/CExplorer1.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/ServiceFixture.h"
#include "tests/support/TempDir.h"
#include "tests/upload/files/qa/ScriptedTester.h"
#include "tests/upload/files/qa/VideoQAClips.h"
#include "upload/files/qa/VideoQAPage.h"
#include "upload/files/qa/ui/CDlgVideoQA.h"
#include "upload/files/qa/ui/CWaitProgressDlg.h"
#include "upload/files/ui/CDlgUpload.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <fstream>
#include <functional>
#include <mutex>
#include <gtest/gtest.h>

using namespace plenk;
using namespace plenk::test;

namespace {

// The limit runs from the first poll that sees a page visible with no finished load, and starts
// again for a different page.
constexpr int kPageWaitMs = 60000;
// 5 * 1024 * 1024 * 1024 bytes, which does not fit in 32 bits, hence the 64-bit type.
constexpr std::int64_t kMaximumUpload = 5368709120LL;

// Accept and Reject click the page's buttons, Escape sends the key. Failure messages print the
// value as a number: 0 is Accept, 1 is Reject, 2 is Escape.
enum class End { Accept, Reject, Escape };

// Ends the result page as a user would, once its page has loaded. A page
// that never loads (the web engine cannot start here) is closed after a
// minute, and the test skips.
class ResultPageAnswerer final {
public:
    // The timer starts here, but its ticks arrive only while an event loop runs. An answerer must
    // therefore exist before the call that blocks on the page, since nothing else would end that
    // call. An empty screenshot name takes no picture.
    ResultPageAnswerer(End end, QString screenshot = {}) : m_end(end), m_screenshot(std::move(screenshot))
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Poll(); });
        m_timer.start(50);
    }
    // Counts pages that finished loading. A page closed for taking too long is not counted, so
    // this stays 0 when the engine is down.
    int Pages() const { return m_pages; }
    std::string Address() const { return m_address; }
    bool EngineDown() const { return m_engineDown; }

private:
    // Finds the page among the application's top-level windows instead of being given it, so it
    // also works where the upload page opens the window and the test holds no pointer. Each tick
    // either keeps waiting for the load, gives up, or answers the page once.
    void Poll()
    {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* page = qobject_cast<CDlgVideoQA*>(widget);
            // The window may still be visible on a later tick after it was answered. Skipping
            // m_done keeps it from being counted and clicked a second time.
            if (!page || !page->isVisible() || page == m_done) continue;
            if (page->Browser()->LoadsFinished() == 0) {
                // The first tick that meets a page starts the clock, and later ticks only compare.
                // With a tick every 50 ms, the page is closed on the first one after more than
                // 60000 ms.
                if (page != m_waiting) {
                    m_waiting = page;
                    m_waitingSince.start();
                } else if (m_waitingSince.elapsed() > kPageWaitMs) {
                    // done(-1) makes exec() return, so the test goes on. The tests look at
                    // EngineDown() before they compare results, so this value is not taken for an
                    // answer.
                    m_engineDown = true;
                    m_done = page;
                    page->done(-1);
                }
                continue;
            }
            // Marked before the page is touched, so that a step below that lets the timer fire
            // again cannot answer the same page twice.
            m_done = page;
            ++m_pages;
            m_address = page->Address();
            // EXPECT and not ASSERT: an ASSERT would leave the function before the page is
            // answered, and with m_done already set no later tick would end it.
            EXPECT_EQ(page->FileLine()->font().family(), "Times New Roman");
            if (!m_screenshot.isEmpty()) SaveScreenshot(*page, m_screenshot);
            // The picture has to come first, because each of these three ends closes the page.
            // Exactly one condition holds.
            if (m_end == End::Accept) page->AcceptButton()->click();
            if (m_end == End::Reject) page->RejectButton()->click();
            if (m_end == End::Escape) QTest::keyClick(page, Qt::Key_Escape);
        }
    }
    End m_end;
    QString m_screenshot;
    QTimer m_timer;
    // This pointer and m_waiting are only compared, never dereferenced, so they may outlive the
    // windows they name.
    QWidget* m_done = nullptr;
    QWidget* m_waiting = nullptr;
    QElapsedTimer m_waitingSince;
    bool m_engineDown = false;
    int m_pages = 0;
    std::string m_address;
};

// Reads the raw query because order and repeats matter here. The parsed "query" object groups the
// values under their names and cannot show the order in which they were sent.
std::vector<std::string> NamesOf(const nlohmann::json& request)
{
    std::vector<std::string> names;
    for (const auto& [name, value] : DecodePairs(request["raw_query"].get<std::string>())) names.push_back(name);
    return names;
}

// Compared as a whole vector, so a missing, extra, repeated or reordered parameter fails. A new
// parameter on the page needs its name here, in the place where it is sent.
const std::vector<std::string> kParameterNames = {
    "videoQALevel",
    "videoQAComplete",
    "vbr",
    "vw",
    "vh",
    "var",
    "vfr",
    "aac",
    "asr",
    "abd",
    "uploadTypeID",
    "vc",
    "brm",
    "sot",
    "aso",
    "df",
    "af",
    "advanceAudioMono",
    "advanceAudioPhase",
    "advanceAudioPeak",
    "advanceAudioLoudness",
    "advanceChromaLuma",
    "advanceFieldDom",
    "top",
    "left",
};

// Adds nothing to the service fixture, whose m_service records the requests that the tests read
// back.
class VideoQAWindowTest : public ServiceTest {};

// A session whose video check runs every quality test, with its home in `home`.
AgentSettings EveryQualityTest(const std::string& home)
{
    AgentSettings settings;
    settings.max_upload_size = kMaximumUpload;
    settings.home_folder = home;
    settings.basic_video_qa = 1;
    // This flag governs the six run_ flags below. With it at 0 the worker test sees no scripted
    // test called, although all six are still 1.
    settings.advance_video_qa = 1;
    settings.run_mono_test = settings.run_phase_test = settings.run_peak_test = 1;
    settings.run_loudness_test = settings.run_chromaLuma_test = settings.run_fieldDominance_test = 1;
    return settings;
}

}  // namespace

// Drives the result window directly, without the upload page or a tester. Each way of ending it
// must return its own value after exactly one request.
TEST_F(VideoQAWindowTest, TheResultPageAsksTheServiceWithTheFilesPropertiesAndEachEndGivesItsValue)
{
    TempDir dir;
    const std::string clip = MakeVideoClip(dir / "Full HD.mp4", "1920x1080", 1);
    // Only the home folder is set, so no advanced test is asked for. That is why the query below
    // carries level 0 and the value 100 for the mono test.
    AgentSettings settings;
    settings.home_folder = dir.path();
    VideoQARecord record = VideoQARecordFor(clip, GetVideoFileProperties(clip), settings);

    struct Case {
        End end;
        int result;
        const char* screenshot;
    };
    const Case cases[] = {
        {End::Accept, CDlgVideoQA::kAccepted, "videoqa-result-page.png"},
        {End::Reject, CDlgVideoQA::kRejected, ""},
        {End::Escape, CDlgVideoQA::kOtherEnd, ""},
    };
    for (const Case& c : cases) {
        // Drops the previous case's requests, otherwise the count of exactly one would fail from
        // the second case on.
        m_service.reset();
        // Must be built before exec(), which blocks until the answerer's timer ends the window.
        ResultPageAnswerer answerer(c.end, QString::fromLatin1(c.screenshot));
        CDlgVideoQA window(record, nullptr);
        const int result = window.exec();
        // Comes before the other checks, which would all fail without a loaded page. The skip
        // leaves the whole test, not just this case.
        if (answerer.EngineDown()) GTEST_SKIP() << "the web engine did not start here";
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(answerer.Pages(), 1);
        const auto requests = m_service.requestsTo(kVideoQAPagePath);
        // ASSERT, because requests[0] is read next and must exist.
        ASSERT_EQ(requests.size(), 1u);
        const std::string query = requests[0]["raw_query"];
        EXPECT_EQ(NamesOf(requests[0]), kParameterNames);
        // The expected tail is 14 characters long: 6 for "top=20", 1 for "&" and 7 for "left=20".
        EXPECT_EQ(query.substr(query.size() - 14), "top=20&left=20");
        EXPECT_EQ(requests[0]["query"]["vw"][0], "1920");
        EXPECT_EQ(requests[0]["query"]["vh"][0], "1080");
        EXPECT_EQ(requests[0]["query"]["uploadTypeID"][0], "0");
        // The expected codec id and scan type are read from the clip itself, so the test does not
        // depend on what the encoder wrote into it.
        EXPECT_EQ(requests[0]["query"]["vc"][0], MediaInfoText(clip, "Video;%CodecID%"));
        EXPECT_EQ(requests[0]["query"]["sot"][0], MediaInfoText(clip, "Video;%ScanType%"));
        EXPECT_EQ(requests[0]["query"]["videoQALevel"][0], "0");
        EXPECT_EQ(requests[0]["query"]["advanceAudioMono"][0], "100");
    }

    // A codec id with "&" and "#" arrives whole and adds no parameter.
    m_service.reset();
    // Sent unescaped, "&" would start a new parameter "b" and "#" would start a fragment, cutting
    // off everything after it. Comparing the whole array and the list of names catches both.
    record.codecId = "a&b#c";
    ResultPageAnswerer answerer(End::Accept);
    CDlgVideoQA window(record, nullptr);
    EXPECT_EQ(window.exec(), CDlgVideoQA::kAccepted);
    const auto requests = m_service.requestsTo(kVideoQAPagePath);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["query"]["vc"], nlohmann::json::array({"a&b#c"}));
    EXPECT_EQ(NamesOf(requests[0]), kParameterNames);
}

// Goes through the upload page: adding a clip runs the tests, the pop-up shows their progress, and
// then the answer on the result page decides whether the clip gets a row.
TEST_F(VideoQAWindowTest, TheWorkerRunsTheTestsUnderThePopupAndTheResultPageDecidesTheRow)
{
    TempDir dir;
    const std::string clip = MakeVideoClip(dir / "clip.mp4", "320x240", 1, "mpeg4");
    struct Case {
        End end;
        int advanced;
        int rows;
    };
    // Only Reject keeps the clip out of the list; Escape leaves it in, like Accept. The first case
    // alone runs the advanced tests, and the other two check that none is called.
    const Case cases[] = {{End::Reject, 1, 0}, {End::Accept, 0, 1}, {End::Escape, 0, 1}};
    for (const Case& c : cases) {
        m_service.reset();
        // Settings and script are declared before the page, so they are destroyed after it; the
        // page is handed a pointer to the settings.
        AgentSettings settings;
        settings.max_upload_size = kMaximumUpload;
        settings.home_folder = dir.path();
        settings.basic_video_qa = 1;
        settings.advance_video_qa = c.advanced;
        settings.run_mono_test = settings.run_phase_test = settings.run_peak_test = 1;
        settings.run_loudness_test = settings.run_chromaLuma_test = settings.run_fieldDominance_test = 1;
        TesterScript script;
        // Four values with a pause of 250 ms each make a test last about a second, long enough for
        // the 10 ms watch below to see a percent between 0 and 100.
        script.progress = {10.5f, 35.0f, 60.0f, 85.0f};
        script.pause = std::chrono::milliseconds(250);

        CDlgUpload page(nullptr);
        page.SetSettings(&settings);
        page.SetQualityTesterFactory(ScriptedTesterFactory(script));
        page.resize(628, 408);
        page.InitForSession();
        ASSERT_TRUE(ShowActive(&page));
        CWaitProgressDlg* popup = page.QualityCheckPopup();
        // The pointer is used in the timer callback and again after the wait, so the test cannot
        // go on without it.
        ASSERT_NE(popup, nullptr);

        // What the pop-up shows while the tests run, changes only.
        std::vector<std::string> statuses, bars;
        bool pictured = false;
        QTimer watch;
        // Runs on the test's own thread from the event loop, so the vectors need no lock. The
        // timer is declared after them and is destroyed first.
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (!popup->isVisible()) return;
            const std::string status = popup->StatusText().toStdString();
            const std::string bar = popup->ProgressBar()->text().toStdString();
            // The same text is seen on many ticks in a row. Keeping it only when it differs from
            // the last entry leaves one entry for each change.
            if (statuses.empty() || statuses.back() != status) statuses.push_back(status);
            if (!bar.empty() && (bars.empty() || bars.back() != bar)) bars.push_back(bar);
            // Takes a single picture, and only at a percent in between, so that the bar is visibly
            // part filled.
            if (!pictured && !bar.empty() && bar != "0% Complete" && bar != "100% Complete") {
                SaveScreenshot(*popup, QStringLiteral("videoqa-progress-popup.png"));
                pictured = true;
            }
        });
        watch.start(10);
        ResultPageAnswerer answerer(c.end);
        page.AddFiles({clip});
        // Both timers, the watch and the answerer, fire only if events are handled during this
        // wait. Without them the result page would stay open.
        page.WaitForAddedFiles();
        watch.stop();
        // The last test's end stays on the bar after the pop-up hid.
        const std::string lastBar = popup->ProgressBar()->text().toStdString();
        if (!lastBar.empty() && (bars.empty() || bars.back() != lastBar)) bars.push_back(lastBar);

        if (answerer.EngineDown()) GTEST_SKIP() << "the web engine did not start here";
        EXPECT_EQ(page.Model().RowCount(), c.rows) << int(c.end);
        EXPECT_EQ(answerer.Pages(), 1) << int(c.end);
        EXPECT_FALSE(popup->isVisible());
        const auto requests = m_service.requestsTo(kVideoQAPagePath);
        ASSERT_EQ(requests.size(), 1u);
        const auto& query = requests[0]["query"];
        // Without advanced tests there are no statuses or percents to compare, so these cases end
        // here.
        if (!c.advanced) {
            EXPECT_TRUE(script.calls.empty());
            EXPECT_EQ(query["videoQALevel"][0], "0");
            continue;
        }
        EXPECT_EQ(query["videoQALevel"][0], "1");
        for (auto [name, value] : {std::pair{"advanceAudioMono", "1"},
                                   {"advanceAudioPhase", "1"},
                                   {"advanceAudioPeak", "1"},
                                   {"advanceAudioLoudness", "100"},
                                   {"advanceChromaLuma", "1"},
                                   {"advanceFieldDom", "2"}})
            EXPECT_EQ(query[name][0], value) << name;
        const std::vector<std::string> expectedStatuses = {
            "Please Wait, Running Audio Mono Test...",        "Please Wait, Running Audio Phase Test...",
            "Please Wait, Running Audio Levels Test...",      "Please Wait, Running Video Loudness Test...",
            "Please Wait, Running Video Chroma Luma Test...", "Please Wait, Running Video Field Dominance Test...",
        };
        // The status without a test name can be caught between named ones, depending on when the
        // watch ticks. It is left out so that only the names and their order are compared.
        std::vector<std::string> seen;
        for (const std::string& status : statuses)
            if (status != "Please Wait, Running") seen.push_back(status);
        EXPECT_EQ(seen, expectedStatuses);
        ASSERT_FALSE(bars.empty());
        // Just the two ends are fixed. Which percents are caught in between depends on timing, so
        // one of them is enough.
        EXPECT_EQ(bars.front(), "0% Complete");
        EXPECT_EQ(bars.back(), "100% Complete");
        bool between = false;
        for (const std::string& bar : bars)
            between = between || (bar != "0% Complete" && bar != "100% Complete" && bar.ends_with("% Complete"));
        EXPECT_TRUE(between) << "no running percent shown";
        EXPECT_TRUE(pictured);
    }
}

// Log-off deletes the page while a quality test runs: the test stops at its
// next measurement, no later one starts, and the page is gone within seconds
// (the six scripted tests would take a minute).
TEST_F(VideoQAWindowTest, ClosingThePageStopsTheRunningQualityTestsWithinSeconds)
{
    TempDir dir;
    const std::string clip = MakeVideoClip(dir / "clip.mp4", "320x240", 1, "mpeg4");
    AgentSettings settings = EveryQualityTest(dir.path());
    TesterScript script;
    // 40 values at 250 ms make 10 seconds for each test, so an unstopped run would far exceed the
    // limit checked below.
    script.progress = std::vector<float>(40, 50.0f);
    script.pause = std::chrono::milliseconds(250);
    // Held by pointer so that the test can destroy the page while the worker is still busy.
    auto page = std::make_unique<CDlgUpload>(nullptr);
    page->SetSettings(&settings);
    page->SetQualityTesterFactory(ScriptedTesterFactory(script));
    page->resize(628, 408);
    page->InitForSession();
    ASSERT_TRUE(ShowActive(page.get()));

    page->AddFiles({clip});
    QElapsedTimer waiting;
    waiting.start();
    // The worker thread writes the calls while this thread polls them, hence the lock on every
    // look.
    const auto testRunning = [&] {
        std::lock_guard lock(script.mutex);
        return !script.calls.empty();
    };
    while (!testRunning() && waiting.elapsed() < 30000) QTest::qWait(20);
    // Closing the page before a test has started would prove nothing about stopping one.
    ASSERT_TRUE(testRunning()) << "no quality test started";

    QElapsedTimer closing;
    closing.start();
    // The destructor itself has to stop the worker. The 3 second limit is well under the 10
    // seconds that the mono test alone would take.
    page.reset();
    EXPECT_LT(closing.elapsed(), 3000);
    std::lock_guard lock(script.mutex);
    EXPECT_EQ(script.calls, std::vector<std::string>{"mono"});
}

// The quality library itself under the pop-up: its results reach the page's query.
TEST_F(VideoQAWindowTest, TheQualityLibraryRunsUnderThePopupAndItsResultsReachThePage)
{
    TempDir dir;
    const std::string clip = MakeVideoClip(dir / "probe.mp4", "160x120", 2, "mpeg4");
    // Written into the session's home folder before the clip is added, so the page's run and the
    // direct run below work with the same thresholds.
    WriteShippedConfig(dir / "qatester.cfg", kQuickProbeSettings);
    AgentSettings settings = EveryQualityTest(dir.path());
    CDlgUpload page(nullptr);
    page.SetSettings(&settings);
    // Names the folder of the real library in place of a scripted tester factory.
    page.SetCheckerFolder(PLENK_QATESTER_FOLDER);
    page.resize(628, 408);
    page.InitForSession();
    ASSERT_TRUE(ShowActive(&page));

    ResultPageAnswerer answerer(End::Accept);
    page.AddFiles({clip});
    page.WaitForAddedFiles();
    if (answerer.EngineDown()) GTEST_SKIP() << "the web engine did not start here";
    EXPECT_EQ(page.Model().RowCount(), 1);
    const auto requests = m_service.requestsTo(kVideoQAPagePath);
    ASSERT_EQ(requests.size(), 1u);
    const auto& query = requests[0]["query"];
    EXPECT_EQ(query["videoQALevel"][0], "1");
    EXPECT_EQ(query["advanceAudioPeak"][0], "1");
    EXPECT_EQ(query["advanceAudioLoudness"][0], "1");
    EXPECT_EQ(query["advanceFieldDom"][0], "2");
    // The tests whose answer depends on the library's thresholds, as the library itself answers them.
    QATester tester(clip.c_str(), nullptr, (dir / "qatester.cfg").c_str(), nullptr);
    EXPECT_EQ(query["advanceAudioMono"][0], tester.checkMono() ? "1" : "0");
    EXPECT_EQ(query["advanceAudioPhase"][0], tester.checkAudioPhase() ? "1" : "0");
    EXPECT_EQ(query["advanceChromaLuma"][0], tester.checkChroma().pass ? "1" : "0");
    std::ifstream log(dir / "qatester.log");
    EXPECT_TRUE(log.good()) << "the library logs beside its settings";
}
