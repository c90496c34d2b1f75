/*
 * Burns a disc on a worker thread while a timer drives the display. Begin prepares the client,
 * checks for a blank disc and starts the thread; Tick reads the shared percentage and the worker's
 * flag, and once the worker has ended calls Finish, which fixes the result. Callers read the
 * display through Snapshot, a copy made under m_viewMutex. The ticks must go on until the worker
 * has ended, or the closing texts and the result are not set.
 */
#include "tools/burn/BurnProgressRun.h"

#include "core/log/Log.h"
#include "core/util/Formatted.h"
#include "core/util/GuardedWork.h"
#include "tools/burn/BurnPageModel.h"
#include "tools/optical/DriveProgressValues.h"

namespace plenk {

std::optional<BurnProgressTexts> BurnProgressTextsFor(int percent)
{
    // 0 and anything above 98 give no texts, so the last ones stay: after 98% the next change is
    // Finish's 100%.
    if (percent < 1 || percent > 98) return std::nullopt;
    return BurnProgressTexts{"Status: Burning...", Formatted("Burning %d%% Complete", percent),
                             Formatted("PLENK Manager - Logged In\nPLENK Burn\nStatus: Burning %d%%", percent)};
}

BurnProgressRun::BurnProgressRun(DriveMessages& messages, StarBurnClientFolders folders)
    : m_messages(messages), m_folders(std::move(folders))
{
}

BurnProgressRun::~BurnProgressRun()
{
    // The cancel comes first, or closing would wait for the whole burn.
    if (m_client && m_workerRunning) m_client->CancelBurn();
    if (m_worker.joinable()) m_worker.join();
}

BurnProgressRun::View BurnProgressRun::Snapshot() const
{
    std::lock_guard lock(m_viewMutex);
    return m_view;
}

BurnProgressRun::Start BurnProgressRun::Begin(const std::vector<BurnTrackRow>& tracks, int drive)
{
    // The client is kept even when the start fails, so an object makes one attempt and a second
    // Begin is NotStarted.
    if (m_client) return Start::NotStarted;
    m_client = std::make_unique<StarBurnClient>(m_messages, m_folders);
    if (!m_client->StartLibraries() || !m_client->ListDrives()) {
        WriteLogError("PLENK Manager: CDlgBurnProgress: the drives could not be started",
                      PLENK_LOCATION("DlgBurnProgress"));
        return Start::NotStarted;
    }
    std::int64_t freeBytes = 0, freeSeconds = 0;
    // No burn without a blank disc: a cancel or a drive error ends here.
    if (CheckBlankDiscUntilSettled(*m_client, drive, freeBytes, freeSeconds) != BlankDiscPresent) {
        m_result = 0;
        return Start::Refused;
    }
    for (std::size_t i = 0; i < tracks.size(); ++i)
        m_client->SetBurnTrack(int(i), tracks[i].artist, tracks[i].title, tracks[i].path);
    {
        // Shown at once: the first timer step comes a second later.
        std::lock_guard lock(m_viewMutex);
        m_view.trayAnimating = true;
        m_view.percent = 0;
        m_view.barText = "0% Complete";
        m_view.status = "Status: Initializing Drive and Converting Selected Media...";
        m_view.tooltip = "Initializing and Converting Selected Media...";
    }
    m_started = true;
    // Set before the thread starts; otherwise a very short burn could clear the flag first and
    // then be taken for running.
    m_workerRunning = true;
    m_worker = std::thread(&BurnProgressRun::BurnThread, this, drive, int(tracks.size()));
    return Start::Burning;
}

void BurnProgressRun::BurnThread(int drive, int trackCount)
{
    // Stays false if the guarded work breaks off, so that counts as a failure.
    bool burned = false;
    RunGuarded([&] { burned = m_client->BurnDiscAtOnce(drive, trackCount); }, "The burn",
               PLENK_LOCATION("BurnProgressRun"));
    m_failed = !burned;
    m_workerRunning = false;
}

void BurnProgressRun::Tick()
{
    if (!Running()) return;
    const std::string speed = BurningSpeedText();
    if (!speed.empty() && !m_startTimeRecorded) {
        // The clock starts with the first speed reported, which keeps the time spent initializing
        // out of the estimate.
        m_startTimeRecorded = true;
        m_startTime = std::chrono::steady_clock::now();
        std::lock_guard lock(m_viewMutex);
        m_view.speed = speed;
    }
    const int percent = int(BurnProgressPercent.load());
    // After a cancel the percentage is ignored, so the cancelling text stays until the worker
    // ends.
    if (!m_cancelled) ShowProgress(percent);
    if (!m_workerRunning) Finish();
}

void BurnProgressRun::ShowProgress(int percent)
{
    const std::optional<BurnProgressTexts> texts = BurnProgressTextsFor(percent);
    if (!texts) return;
    std::optional<std::string> estimate;
    if (m_startTimeRecorded)
        estimate = EstimatedTimeText(
            percent, std::chrono::duration<double>(std::chrono::steady_clock::now() - m_startTime).count());
    std::lock_guard lock(m_viewMutex);
    if (estimate) m_view.estimate = *estimate;
    m_view.status = texts->status;
    m_view.percent = percent;
    m_view.barText = texts->barText;
    m_view.tooltip = texts->tooltip;
}

void BurnProgressRun::Finish()
{
    if (m_worker.joinable()) m_worker.join();
    std::lock_guard lock(m_viewMutex);
    m_view.trayAnimating = false;
    m_view.tooltip = kLoggedInTip;
    // Cancel is tested first because a cancelled burn can also come back as failed.
    if (m_cancelled) {
        m_view.status = "Status: Burn Cancelled";
        m_view.percent = 0;
        m_view.barText = "Burning 0%";
        m_result = 0;
    } else if (m_failed) {
        // The client has shown why; the page keeps its list and the disc.
        m_view.status = "Status: Burn Failed";
        m_result = 0;
    } else {
        m_view.status = "Status: Burn Compete";
        m_view.percent = 100;
        m_view.barText = "Burning 100% Complete";
        m_result = 1;
    }
}

void BurnProgressRun::Cancel()
{
    if (!Running()) return;
    // Set before the client is told, so that Finish finds it however fast the worker ends.
    m_cancelled = true;
    {
        std::lock_guard lock(m_viewMutex);
        m_view.status = "Status: Cancelling Burn...";
        m_view.percent = 0;
        m_view.barText = "Burning 0%";
    }
    m_client->CancelBurn();
}

}  // namespace plenk
