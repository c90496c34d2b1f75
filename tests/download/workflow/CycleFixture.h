#pragma once
#include "download/processing/DeliveryProcessor.h"
#include "download/workflow/DownloadCycle.h"
#include "tests/support/LocalService.h"
#include "tests/support/TempDir.h"
#include "tests/support/LogCapture.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace plenk::test {

// Keeps what the cycle shows; every call but `WakeUp` comes on the test's thread.
class RecordingView final : public DownloadCycleView {
public:
    void WakeUp() override;
    // Waits up to `limit` for a wake-up not taken yet; false when none came.
    bool TakeWakeUp(std::chrono::steady_clock::duration limit);
    void ShowWindow() override { shown = true, ++showCount; }
    void HideWindow() override { shown = false, ++hideCount; }
    void SetCaption(const std::string& text) override { captions.push_back(text); }
    void SetBar(int percent) override { bar = percent; }
    void SetEstimate(const std::string& timeText, const std::string& rateText) override
    {
        estimate = timeText + " | " + rateText;
    }
    void EnableCancel(bool enabled) override { cancelEnabled = enabled; }
    int InsertRow(int row, const std::string& text) override;
    void SetRowText(int row, const std::string& text) override;
    void SetRowBar(int row, int value) override { rowBars[row] = value; }
    void DeleteAllRows() override { rows.clear(), rowBars.clear(); }
    void ShowWaitPopup(const std::string& text) override { popups.push_back(text), popupShown = true; }
    void HideWaitPopup() override { popupShown = false; }
    void StartTrayAnimation() override { trayAnimating = true; }
    void SetTrayTooltip(const std::string& text) override { tooltips.push_back(text); }
    void ResetTrayIcon() override { trayAnimating = false, ++trayResets; }
    void ShowBalloon(const std::string& text) override { balloons.push_back(text); }
    void ShowWarningBalloon(const std::string& text) override { warnings.push_back(text); }
    void ShowMessage(const std::string& text) override { messages.push_back(text); }
    bool AskYesNo(const std::string& text) override;
    void SessionSuperseded() override { ++superseded; }
    void SessionExpired() override { ++expired; }

    bool shown = false, popupShown = false, cancelEnabled = true, trayAnimating = false;
    int showCount = 0, hideCount = 0, trayResets = 0, superseded = 0, expired = 0, bar = 0;
    std::string estimate;
    std::vector<std::string> captions, popups, tooltips, balloons, warnings, messages, questions;
    std::vector<std::string> rows;                              // the list as it is
    std::vector<std::pair<std::string, std::string>> rowTexts;  // (row's name, text), every change
    std::map<int, int> rowBars;
    bool answer = true;
    std::function<void()> whileAsking;  // runs while the question is open

private:
    std::mutex m_wakeMutex;
    std::condition_variable m_woken;
    int m_wakeUps = 0;
};

// The processing worker in short: 2 -> 3 -> 5 -> 4 on a thread of its own,
// held at 3 (its bar animated) while `hold` is set; its outcome forgets the
// delivery's record, as the processing's does.
class StandInProcessor final : public ItemProcessor {
public:
    explicit StandInProcessor(ProcessingObserver& observer) : m_observer(observer) {}
    ~StandInProcessor() override;
    bool Start(DownloadItem& item, int row, const AgentSettings& settings) override;
    bool Running() const override { return m_running; }

    std::atomic<bool> hold{false};
    // (MediaValueID, final state) of every item processed, in order.
    std::vector<std::pair<int, int>> processed() const;

private:
    ProcessingObserver& m_observer;
    std::thread m_thread;
    std::atomic<bool> m_running{false};
    mutable std::mutex m_mutex;
    std::vector<std::pair<int, int>> m_processed;
};

// A delivery as the service announces it.
struct Delivery {
    std::string kind = "Audio";  // Audio, Video, Image, Document
    std::string title;
    std::string serverName;  // file name on the servers
    std::int64_t size = 0;
    int mediaValueId = 0;
    int mediaId = 0;
    int metaTypeId = 1;
    std::string cdnUrl;
};

// A home folder, the local service (its socket server serving `served`),
// the cycle over a recording view, the stand-in processing and a clock that
// the test moves on.
class CycleTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The service's reply body inside "<Download>".
    std::string Announce(const Delivery& delivery) const;
    // The reply of delivery 104: the video already made at `served`/clip.mp4,
    // SD, with its digest and an SCC caption (written here beside it).
    std::string AnnounceCaptionedVideo() const;
    // Serves a file of `size` random bytes; returns the size.
    std::int64_t Serve(const std::string& name, std::int64_t size);
    // Ticks (moving the clock 100 ms each) until `done` or a minute passed.
    bool RunUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(90));
    bool RunCycle()
    {
        return RunUntil([this] { return !cycle->IsRunning(); });
    }
    // Ticks only when the cycle woke the view, the clock standing still,
    // until `done` or `limit` passed.
    bool RunOnWakeUps(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(90));
    void MakeCycle(RouteFactory routes);
    // A start of the program: the clean-up of data/tmp, then a new cycle with
    // the real processing, whose first (silent) check runs to the cycle's end.
    void StartWithProcessing(WatermarkEmbedder& engine, CopyMoveRules& rules, const ProcessingOptions& options);
    // The routes with short waits.
    RouteFactory TestRoutes(AcceleratedDownloadOptions accelerated = {});
    std::vector<int> ReportedIds(const std::string& operation) const;
    // Files left in the temporary and download folders.
    std::vector<std::string> FilesIn(const std::string& folder) const;

    TempDir home, served;
    LocalService service{served.path()};
    LogCapture log;
    AgentSettings settings;
    RecordingView view;
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
    std::unique_ptr<DownloadCycle> cycle;
    std::unique_ptr<StandInProcessor> processor;
};

}  // namespace plenk::test
