/*
 * Rips the selected tracks of a disc to WAV files one after another, on a worker thread that is
 * renewed for each track. Start picks the first selected row and launches RipThread; from then on
 * Tick, called on the window's thread, copies progress into m_view and, once the worker has ended,
 * joins it and moves on to the next row or the end. The worker writes its results into the shared
 * selection before it clears m_workerRunning, so the window's thread takes the rows up again only
 * after that. Texts cross the threads through m_view under m_viewMutex.
 */
#include "tools/cd/CdRipRun.h"

#include "core/log/Log.h"
#include "core/util/Formatted.h"
#include "core/util/GuardedWork.h"
#include "core/util/Utility.h"
#include "tools/optical/DriveProgressValues.h"

#include <cmath>

namespace plenk {

namespace {

std::string PercentText(int percent) { return Formatted("%d%% Complete", percent); }

}  // namespace

CdRipRun::CdRipRun(DriveMessages& messages, StarBurnClientFolders folders, CdTrackSelection& selection)
    : m_messages(messages), m_folders(std::move(folders)), m_selection(selection)
{
}

CdRipRun::~CdRipRun()
{
    // The cancel goes first because the join waits until RipTrack has returned.
    if (m_client) m_client->CancelRip();
    if (m_worker.joinable()) m_worker.join();
}

CdRipRun::View CdRipRun::Snapshot() const
{
    std::lock_guard lock(m_viewMutex);
    return m_view;
}

bool CdRipRun::Start()
{
    // An object serves one run: m_client stays set even after a failed start, so a second call
    // returns false.
    if (m_client) return false;
    m_client = std::make_unique<StarBurnClient>(m_messages, m_folders);
    if (!m_client->StartLibraries() || !m_client->ListDrives()) return false;
    m_rowCount = std::min(m_selection.trackCount, kCdListedRowsMax);
    m_selectedCount = 0;
    int first = -1;
    for (int i = 0; i < m_rowCount; ++i) {
        m_selection.ripped[std::size_t(i)] = 0;
        if (m_selection.selected[std::size_t(i)] != 1) continue;
        ++m_selectedCount;
        if (first < 0) first = i;
    }
    if (first < 0) return false;
    m_current = first;
    m_startTime = std::chrono::steady_clock::now();
    {
        std::lock_guard lock(m_viewMutex);
        m_view.trayAnimating = true;
    }
    SetRipLabel();
    m_started = true;
    StartWorker();
    return true;
}

void CdRipRun::SetRipLabel()
{
    const auto i = std::size_t(m_current);
    std::string& artist = m_selection.artist[i];
    if (artist.empty()) artist = "Unknown";
    std::string label = "Ripping: " + artist + " - ";
    const std::string& title = m_selection.title[i];
    m_selection.displayTitle[i] = CdTrackDisplayTitle(title, m_current);
    label += m_selection.displayTitle[i];
    std::lock_guard lock(m_viewMutex);
    m_view.label = label;
}

void CdRipRun::StartWorker()
{
    if (m_worker.joinable()) m_worker.join();
    // Both flags are raised before the thread exists; raised afterwards, they could overwrite the
    // false of a worker that had already ended, and StepTick would never run.
    m_workerRunning = true;
    m_trackRunning = true;
    {
        std::lock_guard lock(m_viewMutex);
        m_view.trackPercent = 0;
        m_view.trackText = PercentText(0);
        m_view.windowTitle = Formatted("Ripping %d of %d", m_doneCount + 1, m_selectedCount);
        m_view.tooltip = Formatted("Ripping %d%% %d of %d", 0, m_doneCount + 1, m_selectedCount);
    }
    m_worker = std::thread(&CdRipRun::RipThread, this, m_current);
}

void CdRipRun::RipThread(int row)
{
    const auto i = std::size_t(row);
    const std::string wavPath = m_selection.targetFolder[i] + m_selection.fileId[i] + m_selection.fileExtension[i];
    // The disc position, not the row: on a disc that starts with data they differ.
    const int trackIndex = (m_selection.discPosition[i] > 0 ? m_selection.discPosition[i] : row + 1) - 1;
    bool ok = false;
    RunGuarded([&] { ok = m_client->RipTrack(m_selection.driveIndex, wavPath, trackIndex); }, "Ripping " + wavPath,
               PLENK_LOCATION("CdRipRun"));
    OnTrackFinished();
    // The mark goes even when the rip failed, since StepTick takes the first row still marked and
    // would otherwise repeat this one for ever. ripped stays 0 then.
    m_selection.selected[i] = 0;
    if (ok) {
        m_selection.ripped[i] = 1;
        m_selection.fileFormat[i] = "WAV";
        m_selection.fileSizeText[i] = FormatFileSizeKB(wavPath);
        m_selection.origin[i] = "CD";
        m_selection.ripPath[i] = wavPath;
    }
    m_workerRunning = false;
}

void CdRipRun::OnTrackFinished()
{
    const double step = 100.0 / m_selectedCount;
    std::lock_guard lock(m_viewMutex);
    m_view.trackPercent = 100;
    m_view.trackText = "100% Complete";
    if (m_doneCount + 1 == m_selectedCount) {
        m_view.overallPercent = 100;
        m_view.overallText = "100% Complete";
    } else {
        // The step is cut to a whole number first: three tracks give 33 and 66. The last track is
        // set to 100 above, as 3 * 33 would stop at 99.
        const int v = int(step) * (m_doneCount + 1);
        m_view.overallPercent = v;
        m_view.overallText = PercentText(v);
    }
    m_trackRunning = false;
}

void CdRipRun::Tick()
{
    if (!m_started || m_result) return;
    const std::string speed = RippingSpeedText();
    if (!speed.empty() && !m_speedShown) {
        m_speedShown = true;
        std::lock_guard lock(m_viewMutex);
        m_view.speed = speed;
    }
    if (m_trackRunning) ProgressTick();
    if (!m_workerRunning) StepTick();
}

void CdRipRun::ProgressTick()
{
    const std::int64_t p = RipProgressPercent.load();
    if (p < 1 || p > 98) return;
    const double step = 100.0 / m_selectedCount;
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_startTime).count();
    double overall = double(p);
    // Finished tracks count in full and the running one by its share: the second of four tracks at
    // 51 gives 25 + 12.75 = 37.75, which the rounding below lifts so that 38 is shown.
    if (m_selectedCount != 1) overall = step * m_doneCount + step * double(p) / 100;
    const auto estimate = EstimatedTimeText(overall, elapsed);
    if (m_selectedCount != 1 && overall - std::floor(overall) > 0.5) overall += 1;
    std::lock_guard lock(m_viewMutex);
    m_view.trackPercent = int(p);
    m_view.trackText = PercentText(int(p));
    m_view.overallPercent = int(overall);
    m_view.overallText = PercentText(int(overall));
    if (estimate) m_view.estimate = *estimate;
    m_view.tooltip = Formatted("Ripping %d%% %d of %d", int(overall), m_doneCount + 1, m_selectedCount);
}

void CdRipRun::StepTick()
{
    if (m_worker.joinable()) m_worker.join();
    if (m_cancelled) return Finish(0);
    for (int i = 0; i < m_rowCount; ++i) {
        if (m_selection.selected[std::size_t(i)] != 1) continue;
        m_current = i;
        SetRipLabel();
        // Counted before StartWorker, whose texts use m_doneCount + 1: after the first of three
        // tracks it becomes 1 and the title reads "Ripping 2 of 3".
        ++m_doneCount;
        StartWorker();
        return;
    }
    {
        std::lock_guard lock(m_viewMutex);
        m_view.overallPercent = 100;
        m_view.overallText = "100% Complete";
        m_view.tooltip = Formatted("Ripping %d%% %d of %d", 100, m_doneCount + 1, m_selectedCount);
    }
    // 1 means that no marked row is left, not that every rip succeeded; ripped tells that for each
    // row.
    Finish(1);
}

void CdRipRun::Finish(int result)
{
    std::lock_guard lock(m_viewMutex);
    m_view.trayAnimating = false;
    m_result = result;
}

// Only asks for the end: a later Tick joins the worker and sets the result to 0.
void CdRipRun::Cancel()
{
    if (m_client) m_client->CancelRip();
    m_cancelled = true;
}

}  // namespace plenk
