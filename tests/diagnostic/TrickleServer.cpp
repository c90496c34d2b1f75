/*
 * Runs a small TCP server on one thread that greets each client with a fixed head and then feeds
 * all of them a byte at a time. The constructor opens the port before it starts the thread, and
 * the destructor stops and joins the thread before it closes the listener.
 */
#include "tests/diagnostic/TrickleServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace plenk::test {

TrickleServer::TrickleServer(std::string head, std::chrono::milliseconds interval)
    : m_head(std::move(head)), m_interval(interval)
{
    m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // Port 0 lets the system pick a free one, which getsockname then reads back.
    if (bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && listen(m_listener, 8) == 0 &&
        getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { Serve(); });
}

TrickleServer::~TrickleServer()
{
    m_stop = true;
    m_thread.join();
    close(m_listener);
}

void TrickleServer::Serve()
{
    std::vector<int> clients;
    auto nextByte = std::chrono::steady_clock::now();
    while (!m_stop) {
        pollfd listener{m_listener, POLLIN, 0};
        // The 20 ms limit lets the loop notice the stop flag and the next byte's time without a
        // new client.
        if (poll(&listener, 1, 20) == 1) {
            const int client = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) {
                send(client, m_head.data(), m_head.size(), MSG_NOSIGNAL);
                clients.push_back(client);
            }
        }
        if (std::chrono::steady_clock::now() < nextByte) continue;
        nextByte += m_interval;
        // A client that is gone or has a full buffer must neither raise SIGPIPE nor hold up the
        // others.
        for (int client : clients) send(client, "x", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    for (int client : clients) close(client);
}

}  // namespace plenk::test
