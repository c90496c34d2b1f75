/*
 * Drives the download cycle in tests without a window and, unless a test asks for it, without the
 * real processing. RecordingView keeps what the cycle shows and asks, StandInProcessor plays a
 * processing run on its own thread, and CycleTest joins both to the local service. The cycle reads
 * its time from the fixture's own clock, which RunUntil moves on at each tick, while RunOnWakeUps
 * ticks only when the cycle has asked for it. The processor reports to the cycle from its thread,
 * so it must be gone before the cycle is destroyed.
 */
#include "tests/download/workflow/CycleFixture.h"

#include "core/http/HttpComm.h"
#include "core/settings/ConnectionSettings.h"
#include "core/util/Utility.h"
#include "core/webservices/DeliveryOutcomeReports.h"
#include "download/processing/DownloadItemState.h"
#include "download/processing/DownloadProcessing.h"
#include "download/processing/HandedDeliveries.h"
#include "download/transfer/CdnDownload.h"
#include "download/transfer/SocketDownload.h"
#include "platform/fs/BackgroundRemoval.h"
#include "tests/support/DownloadHome.h"

#include <algorithm>
#include <filesystem>

namespace plenk::test {

// Wake-ups are counted, not just signalled, so one that arrives while nobody is waiting is kept
// for the next TakeWakeUp.
void RecordingView::WakeUp()
{
    std::lock_guard lock(m_wakeMutex);
    ++m_wakeUps;
    m_woken.notify_one();
}

// Uses up one wake-up per call: after two WakeUp calls, two calls succeed and a third waits. A
// pending one is taken even when the limit is zero or already past, as the count is looked at
// before waiting.
bool RecordingView::TakeWakeUp(std::chrono::steady_clock::duration limit)
{
    std::unique_lock lock(m_wakeMutex);
    if (!m_woken.wait_for(lock, limit, [this] { return m_wakeUps > 0; })) return false;
    --m_wakeUps;
    return true;
}

int RecordingView::InsertRow(int row, const std::string& text)
{
    // An index equal to the row count appends: with two rows, 0 to 2 are accepted and 3 gives -1.
    if (row < 0 || row > static_cast<int>(rows.size())) return -1;
    rows.insert(rows.begin() + row, text);
    rowBars[row] = 0;
    return row;
}

void RecordingView::SetRowText(int row, const std::string& text)
{
    // The text is stored with the row's title, not its index, so the record can still be read
    // after rows are inserted or deleted. Texts for rows that do not exist are dropped.
    if (row >= 0 && row < static_cast<int>(rows.size())) rowTexts.emplace_back(rows[row], text);
}

bool RecordingView::AskYesNo(const std::string& text)
{
    questions.push_back(text);
    // Runs after the question is recorded and before the answer is read, so a test can act while
    // the question is open and even change the answer.
    if (whileAsking) whileAsking();
    return answer;
}

StandInProcessor::~StandInProcessor()
{
    // The thread loops for as long as hold is set, so it must be released first or the join would
    // never return.
    hold = false;
    if (m_thread.joinable()) m_thread.join();
}

bool StandInProcessor::Start(DownloadItem& item, int row, const AgentSettings& settings)
{
    if (m_running) return false;
    // A finished thread stays joinable, and assigning a new one over it would end the program.
    if (m_thread.joinable()) m_thread.join();
    m_running = true;
    // The item is captured by reference and must outlive the run; the home folder is copied, so
    // later changes to the settings do not reach the thread.
    m_thread = std::thread([this, &item, row, home = settings.home_folder] {
        item.state = kItemProcessing;
        m_observer.OnItemState(row, item.state);
        m_observer.SetProgressText(row, "Processing ...");
        m_observer.StartProcessingAnimation();
        while (hold) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        m_observer.StopProcessingAnimation();
        item.state = kItemComplete;
        m_observer.SetProgressText(row, "Complete");
        m_observer.ShowDownloadCompleteBalloon("Download Compete:\n" + item.Title + "\n");
        item.state = kItemProcessed;
        ForgetHandedDelivery(home, item);  // as the processing does at its outcome
        {
            // The record is made before the run is reported as ended, so whoever learns of the end
            // already finds the item in processed().
            std::lock_guard lock(m_mutex);
            m_processed.emplace_back(item.MediaValueID, item.state);
        }
        // Cleared before OnRunEnded, so a Start prompted by that call is not turned away. Such a
        // Start must come from another thread, because it joins this one.
        m_running = false;
        m_observer.OnRunEnded();
    });
    return true;
}

// Returns a copy made under the lock, so a test can read it while a run is still adding to the
// list.
std::vector<std::pair<int, int>> StandInProcessor::processed() const
{
    std::lock_guard lock(m_mutex);
    return m_processed;
}

void CycleTest::SetUp()
{
    settings = PrepareDownloadHome(home.path(), service);
    MakeCycle(TestRoutes());
}

void CycleTest::TearDown()
{
    // Destroying the processor joins its thread, which may still be calling the cycle; the cycle
    // can go only after that.
    processor.reset();
    cycle.reset();
    OutcomeReports().DropAll();  // the program's one queue: nothing kept reaches the next test
    HttpComm::SetDefaultTimeouts({});
    SetConnectionSettings({});
}

void CycleTest::MakeCycle(RouteFactory routes)
{
    // The old processor refers to the old cycle, so it goes before that cycle is replaced.
    processor.reset();
    cycle = std::make_unique<DownloadCycle>(view, settings, std::move(routes), [this] { return now; });
    processor = std::make_unique<StandInProcessor>(*cycle);
    // The two need each other: the processor is built with the cycle, so the cycle gets its
    // pointer only afterwards.
    cycle->SetProcessor(processor.get());
    cycle->SetContactInfoXml(settings.contact_info_xml);
}

void CycleTest::StartWithProcessing(WatermarkEmbedder& engine, CopyMoveRules& rules, const ProcessingOptions& options)
{
    DeleteFolderFiles(home.path(), "data/tmp/", HandedDeliveryFiles(home.path()));
    MakeCycle(TestRoutes());
    DownloadProcessing processing(*cycle, engine, rules, options);
    cycle->SetProcessor(&processing);
    ASSERT_TRUE(cycle->StartDownloadCheck(true));
    ASSERT_TRUE(RunCycle());
    // The processing ends with this method while the cycle lives on, so the cycle must not keep a
    // pointer to it.
    cycle->SetProcessor(nullptr);
}

RouteFactory CycleTest::TestRoutes(AcceleratedDownloadOptions accelerated)
{
    // The options are captured by value because the factory is called long after TestRoutes has
    // returned. Each call builds a new set of routes bound to the session and cancel token it is
    // given.
    return [accelerated](const TransferSession& session, CancelToken& cancel, TransferProgressSink* progress) {
        TransferTimings timings;
        // A short pause keeps tests that reconnect quick; these timings reach the socket route
        // only.
        timings.reconnectPause = std::chrono::milliseconds(10);
        timings.connectTimeout = std::chrono::milliseconds(5000);
        timings.receiveTimeout = std::chrono::milliseconds(5000);
        DeliveryRouteSet routes;
        routes.accelerated = std::make_unique<AcceleratedDownload>(session, cancel, accelerated, progress);
        routes.cdn = std::make_unique<CdnDownload>(session, cancel, progress);
        routes.socket = std::make_unique<SocketDownload>(session, cancel, progress, timings);
        return routes;
    };
}

// The size comes from the Delivery, not from the disk, so a test can announce one that differs
// from the served file. The texts go in unescaped and must hold no XML special characters.
std::string CycleTest::Announce(const Delivery& d) const
{
    std::string asset = "<" + d.kind + "><Title>" + d.title + "</Title><Artist>Local Band</Artist>" +
                        "<PlenkUrl>http://svc.test/files/" + d.serverName + "?id=" + std::to_string(d.mediaValueId) +
                        "</PlenkUrl>" + "<FileSize>" + std::to_string(d.size) + "</FileSize><MediaValueID>" +
                        std::to_string(d.mediaValueId) + "</MediaValueID><MediaID>" + std::to_string(d.mediaId) +
                        "</MediaID><MetaTypeID>" + std::to_string(d.metaTypeId) +
                        "</MetaTypeID><ManagerDownloadHost>127.0.0.1</ManagerDownloadHost><ManagerDownloadPort>" +
                        std::to_string(service.downloadPort()) + "</ManagerDownloadPort>";
    if (!d.cdnUrl.empty()) asset += "<DevoVovarUrl>" + d.cdnUrl + "</DevoVovarUrl>";
    asset += "</" + d.kind + ">";
    return "<Release><Artist>Local Band</Artist><Title>Release</Title><ReleaseID>77</ReleaseID></Release>" + asset;
}

// Writes the caption file itself, but clip.mp4 must already be served: reading the size of a
// missing file throws.
std::string CycleTest::AnnounceCaptionedVideo() const
{
    WriteFile(served / "clip.scc", "Scenarist_SCC V1.0\n\n00:00:00:00\t9420 9420\n");
    const auto size = [&](const char* name) { return std::int64_t(std::filesystem::file_size(served / name)); };
    std::string reply = Announce({"Video", "Clip", "clip.mp4", size("clip.mp4"), 104, 204, 1642, ""});
    // Inserted just before the closing tag, so the checksum and the caption entry become part of
    // the video element.
    reply.insert(reply.find("</Video>"), "<CRCCheck>" + Md5sum(served / "clip.mp4") +
                                             "</CRCCheck><Format>0</Format><SCC><PlenkUrl>http://svc.test/files/"
                                             "clip.scc?id=105</PlenkUrl><FileSize>" +
                                             std::to_string(size("clip.scc")) +
                                             "</FileSize><MetaTypeID>2431</MetaTypeID></SCC>");
    return reply;
}

std::int64_t CycleTest::Serve(const std::string& name, std::int64_t size)
{
    WriteRandomFile(served / name, size);
    return size;
}

// The limit is real time, while the cycle's clock jumps a full tick period for every 5 ms or so
// slept; long waits in the cycle thus pass quickly.
bool CycleTest::RunUntil(const std::function<bool()>& done, std::chrono::seconds limit)
{
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        cycle->Tick();
        if (done()) return true;
        now += DownloadCycle::kTickPeriod;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// Leaves the cycle's clock alone and ticks once per wake-up, so a wake-up the cycle fails to send
// shows as a timeout instead of being hidden by regular ticks.
bool CycleTest::RunOnWakeUps(const std::function<bool()>& done, std::chrono::seconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (!view.TakeWakeUp(end - std::chrono::steady_clock::now())) return false;
        cycle->Tick();
    }
    return true;
}

// Ids come in the order the service lists its requests, repeats included, so a report sent twice
// shows up twice.
std::vector<int> CycleTest::ReportedIds(const std::string& operation) const
{
    std::vector<int> ids;
    for (const auto& request : service.requestsOf(operation))
        ids.push_back(std::stoi(request["query"]["mediaValueID"][0].get<std::string>()));
    return ids;
}

std::vector<std::string> CycleTest::FilesIn(const std::string& folder) const
{
    // Downloads handed to the background removal are on their way out: what
    // is left is what stays once they are gone.
    platform::WaitForBackgroundRemovals();
    std::vector<std::string> files;
    std::error_code ec;
    // With the error code passed in, a folder that is missing gives an empty list instead of an
    // exception.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, ec))
        if (entry.is_regular_file()) files.push_back(entry.path().filename().string());
    // Directory order is unspecified; sorting lets tests compare with a fixed list.
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace plenk::test
