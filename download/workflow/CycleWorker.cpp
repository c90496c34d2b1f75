/*
 * Runs work on a thread and reports its end: the worker raises the atomic m_done, and the owner's
 * poll of Ended joins the thread and lowers m_active.
 */
#include "download/workflow/CycleWorker.h"

#include "core/log/Log.h"
#include "core/util/GuardedWork.h"

#include <system_error>

namespace plenk {

void CycleWorker::Start(std::function<void()> work)
{
    // Assigning to a std::thread that is still joinable ends the program, so an earlier run is
    // joined first.
    Join();
    m_done = false;
    m_active = true;
    try {
        m_thread = std::thread([this, work = std::move(work)] {
            RunGuarded(work, "CDLGDOWNLOAD: A download worker", PLENK_LOCATION("DlgDownload"));
            Done();
        });
    } catch (const std::system_error& error) {
        WriteLogFatal(std::string("CDLGDOWNLOAD: A download worker could not be started: ") + error.what(),
                      PLENK_LOCATION("DlgDownload"));
        Done();
    }
}

void CycleWorker::Done()
{
    // Raised before the callback, so a poll it triggers finds the work ended. The callback must
    // not call Ended on the worker's thread, as a thread cannot join itself.
    m_done = true;
    if (m_ended) m_ended();
}

bool CycleWorker::Ended()
{
    if (!m_active || !m_done) return false;
    Join();
    return true;
}

void CycleWorker::Join()
{
    if (m_thread.joinable()) m_thread.join();
    m_active = false;
}

}  // namespace plenk
