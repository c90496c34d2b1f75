#pragma once
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace plenk::test {

// A service that answers every connection on 127.0.0.1 with `head`, then
// one byte each `interval` for as long as it lives, never closing: a slow
// service or middlebox that keeps each receive within its time-out.
class TrickleServer final {
public:
    TrickleServer(std::string head, std::chrono::milliseconds interval);
    ~TrickleServer();  // closes every connection
    TrickleServer(const TrickleServer&) = delete;
    TrickleServer& operator=(const TrickleServer&) = delete;

    int port() const { return m_port; }

private:
    void Serve();

    std::string m_head;
    std::chrono::milliseconds m_interval;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

}  // namespace plenk::test
