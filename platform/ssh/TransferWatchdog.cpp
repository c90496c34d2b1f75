/*
 * A thread of its own wakes every 100 ms, measures the time since the last Touch and reads the
 * cancel flag; whichever trips first shuts the socket down and ends the thread. Touch only stores
 * a clock count in an atomic, so the transfer never waits for the lock.
 */
#include "platform/ssh/TransferWatchdog.h"

#include <sys/socket.h>

namespace plenk::platform::ssh {
namespace {
constexpr auto kCheckInterval = std::chrono::milliseconds(100);
}

// The thread starts in the initializer list, so m_thread must stay the last member: Run uses all
// the others.
TransferWatchdog::TransferWatchdog(int socket, std::chrono::milliseconds stallTimeout, const std::atomic<bool>& cancel)
    : m_socket(socket),
      m_stallTimeout(stallTimeout),
      m_cancel(cancel),
      m_lastActivity(std::chrono::steady_clock::now().time_since_epoch().count()),
      m_thread([this] { Run(); })
{
}

TransferWatchdog::~TransferWatchdog()
{
    {
        // Set under the lock, or the notify could fall between Run's test and its sleep.
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void TransferWatchdog::Touch() { m_lastActivity = std::chrono::steady_clock::now().time_since_epoch().count(); }

void TransferWatchdog::Run()
{
    std::unique_lock lock(m_mutex);
    while (!m_wake.wait_for(lock, kCheckInterval, [this] { return m_stop; })) {
        auto idle = std::chrono::steady_clock::now().time_since_epoch() -
                    std::chrono::steady_clock::duration(m_lastActivity.load());
        bool stalled = idle > m_stallTimeout;
        if (stalled || m_cancel) {
            // Stored before the shutdown, so the caller whose read then fails already finds the
            // reason.
            m_stalled = stalled;
            // Shutting down (not closing) keeps the descriptor valid for libssh,
            // which owns it, while every read and write on it fails from now on.
            shutdown(m_socket, SHUT_RDWR);
            return;
        }
    }
}

}  // namespace plenk::platform::ssh
