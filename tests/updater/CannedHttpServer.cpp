/*
 * Serves loopback connections on a thread of its own, one after another: it reads up to the blank
 * line that ends the request head, records what came, sends the fixed bytes and closes. The
 * constructor has the port known before the thread starts, and the destructor joins the thread
 * before it closes the socket that thread polls. The mutex guards the recorded requests, which can
 * be read while the thread runs.
 */
#include "tests/updater/CannedHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace plenk::test {

CannedHttpServer::CannedHttpServer(std::string response) : m_response(std::move(response))
{
    m_socket = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port was left 0, so the kernel picks a free one; getsockname reads it back.
    bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    listen(m_socket, 8);
    m_thread = std::thread([this] { Serve(); });
}

CannedHttpServer::~CannedHttpServer()
{
    m_stop = true;
    m_thread.join();
    close(m_socket);
}

std::vector<std::string> CannedHttpServer::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

void CannedHttpServer::Serve()
{
    while (!m_stop) {
        pollfd waiting{m_socket, POLLIN, 0};
        // Waits 50 ms at most, so that m_stop is seen without a client; a blocking accept would
        // keep the destructor's join waiting.
        if (poll(&waiting, 1, 50) <= 0) continue;
        int client = accept(m_socket, nullptr, nullptr);
        if (client < 0) continue;
        std::string head;
        char buffer[4096];
        while (head.find("\r\n\r\n") == std::string::npos) {
            pollfd readable{client, POLLIN, 0};
            if (poll(&readable, 1, 5000) <= 0) break;
            ssize_t n = recv(client, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            head.append(buffer, static_cast<std::size_t>(n));
        }
        {
            // Recorded before the answer goes out: a client that has its answer finds its request
            // in requests().
            std::lock_guard lock(m_mutex);
            m_requests.push_back(head);
        }
        send(client, m_response.data(), m_response.size(), MSG_NOSIGNAL);
        close(client);
    }
}

}  // namespace plenk::test
