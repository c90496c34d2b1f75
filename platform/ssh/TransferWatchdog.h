#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace plenk::platform::ssh {

// Bounds every blocking step of a transfer: when no activity is seen for
// `stallTimeout`, or the cancel flag is set, it shuts the connection's socket
// down, so whatever libssh is waiting in returns with an error at once.
class TransferWatchdog final {
public:
    TransferWatchdog(int socket, std::chrono::milliseconds stallTimeout, const std::atomic<bool>& cancel);
    ~TransferWatchdog();
    TransferWatchdog(const TransferWatchdog&) = delete;
    TransferWatchdog& operator=(const TransferWatchdog&) = delete;

    // The transfer moved on (a packet came, a step finished).
    void Touch();
    bool stalled() const { return m_stalled; }

private:
    void Run();

    int m_socket;
    std::chrono::milliseconds m_stallTimeout;
    const std::atomic<bool>& m_cancel;
    std::atomic<std::chrono::steady_clock::rep> m_lastActivity;
    std::atomic<bool> m_stalled{false};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::thread m_thread;
};

}  // namespace plenk::platform::ssh
