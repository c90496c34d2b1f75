/*
 * Runs one item at a time on a worker thread and tells the observer when the run is over. Start
 * copies the settings before the thread exists, and the worker reads that copy throughout.
 */
#include "download/processing/DownloadProcessing.h"

#include "core/log/Log.h"
#include "core/util/GuardedWork.h"
#include "download/processing/HandedDeliveries.h"

#include <functional>

namespace plenk {

DownloadProcessing::DownloadProcessing(ProcessingObserver& observer, WatermarkEmbedder& engine, CopyMoveRules& rules,
                                       ProcessingOptions options)
    : m_observer(observer), m_processor(m_settings, observer, engine, rules, options)
{
}

DownloadProcessing::~DownloadProcessing() { Wait(); }

bool DownloadProcessing::Start(DownloadItem& item, int row, const AgentSettings& settings)
{
    if (m_running.load()) return false;
    // A finished worker stays joinable until joined, and assigning over a joinable std::thread
    // ends the program.
    Wait();
    m_settings = settings;
    m_running = true;
    m_thread = std::thread(&DownloadProcessing::ProcessDownloadsThread, this, std::ref(item), row);
    return true;
}

void DownloadProcessing::ProcessDownloadsThread(DownloadItem& item, int row)
{
    // Starts as true, so only a false returned by Run keeps the delivery's record.
    bool outcomeKnown = true;
    RunGuarded([&] { outcomeKnown = m_processor.Run(item, row); }, "The processing of a delivery",
               PLENK_LOCATION("DownloadProcessing"));
    // A delivery waiting for the next log-in keeps its record: the next session takes it.
    if (outcomeKnown) ForgetHandedDelivery(m_settings.home_folder, item);
    // Cleared before the call, so the observer finds Running false; Start must still come from
    // another thread, because it joins this one.
    m_running = false;
    m_observer.OnRunEnded();
}

void DownloadProcessing::Wait()
{
    if (m_thread.joinable()) m_thread.join();
}

}  // namespace plenk
