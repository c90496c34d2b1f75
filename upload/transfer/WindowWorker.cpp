/*
 * Runs a window's work on a separate thread and reports through two atomics; the failure flag is
 * set before the running flag drops, so whoever sees the work ended also sees its outcome.
 */
#include "upload/transfer/WindowWorker.h"

#include "core/log/Log.h"
#include "core/util/GuardedWork.h"

#include <system_error>

namespace plenk {

void WindowWorker::Start(std::function<void()> work, const std::string& name, const std::string& location)
{
    m_running = true;
    try {
        // Assigning over a thread not yet joined would end the program, so Join() must come before
        // another Start().
        m_thread = std::thread([this, work = std::move(work), name, location] {
            if (!RunGuarded(work, name, location)) m_failed = true;
            m_running = false;  // its last act
            m_view.WakeWindow();
        });
    } catch (const std::system_error& error) {
        WriteLogFatal(name + " could not be started: " + error.what(), location);
        m_failed = true;
        m_running = false;
    }
}

void WindowWorker::Join()
{
    if (m_thread.joinable()) m_thread.join();
}

}  // namespace plenk
