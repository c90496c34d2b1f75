#pragma once
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace plenk::test {

// A loopback server that answers every connection with the same bytes and
// closes it: a body cut before its Content-Length, or a proxy's refusal.
// It records each request's head.
class CannedHttpServer final {
public:
    explicit CannedHttpServer(std::string response);
    ~CannedHttpServer();
    CannedHttpServer(const CannedHttpServer&) = delete;
    CannedHttpServer& operator=(const CannedHttpServer&) = delete;

    int port() const { return m_port; }
    std::vector<std::string> requests() const;

private:
    void Serve();

    std::string m_response;
    int m_socket = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex;
    std::vector<std::string> m_requests;
    std::thread m_thread;
};

}  // namespace plenk::test
