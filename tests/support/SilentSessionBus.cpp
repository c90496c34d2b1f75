/*
 * Listens on a Unix socket and lets one thread accept connections, which it either keeps open
 * unread or, for the first one when a real bus is named, relays in both directions. That thread
 * alone touches the descriptor lists until the destructor has joined it; other threads see its
 * progress through the atomic counters.
 */
#include "tests/support/SilentSessionBus.h"

#include "tests/support/HangGuard.h"

#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>

namespace plenk::test {
namespace {

sockaddr_un SocketAddress(const std::string& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    return address;
}

// Moves what `from` has to `to`; false once either end is gone.
bool PassOn(const pollfd& from, int to)
{
    // With no event there is nothing to read, and recv would block the only thread. A hang-up
    // still goes to recv, so bytes left before it are passed on first.
    if (!(from.revents & (POLLIN | POLLHUP | POLLERR))) return true;
    char chunk[4096];
    const ssize_t got = ::recv(from.fd, chunk, sizeof chunk, 0);
    if (got <= 0) return false;
    for (ssize_t sent = 0; sent < got;) {
        // A send may take only part of the chunk, hence the loop. Without MSG_NOSIGNAL a closed
        // peer would raise SIGPIPE and could end the test program.
        const ssize_t wrote = ::send(to, chunk + sent, static_cast<std::size_t>(got - sent), MSG_NOSIGNAL);
        if (wrote <= 0) return false;
        sent += wrote;
    }
    return true;
}

}  // namespace

SilentSessionBus::SilentSessionBus(std::string answersFirst)
    : m_answersFirst(std::move(answersFirst)), m_fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0))
{
    const sockaddr_un address = SocketAddress(Path());
    m_listening = m_fd >= 0 && ::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                  ::listen(m_fd, 64) == 0;
    if (m_listening) m_taker = std::thread([this] { TakeConnections(); });
}

SilentSessionBus::~SilentSessionBus()
{
    // The join must come before the closes, since the thread still polls and changes these
    // descriptors until it sees the flag.
    m_stop = true;
    if (m_taker.joinable()) m_taker.join();
    for (const int held : m_held) ::close(held);
    for (const int fd : {m_client, m_upstream, m_fd})
        if (fd >= 0) ::close(fd);
}

std::string SilentSessionBus::Environment() const
{
    return "timeout -s KILL " + std::to_string(kHangGuardMs / 1000) + " env DBUS_SESSION_BUS_ADDRESS=unix:path='" +
           Path() + "'";
}

void SilentSessionBus::Take(int connection)
{
    // The count never goes down, so later connections are held even after the relayed one has
    // ended.
    if (m_answersFirst.empty() || m_answered > 0) {
        m_held.push_back(connection);
        ++m_heldCount;
        return;
    }
    m_client = connection;
    m_upstream = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un address = SocketAddress(m_answersFirst);
    if (m_upstream >= 0) ::connect(m_upstream, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    ++m_answered;
}

void SilentSessionBus::TakeConnections()
{
    while (!m_stop) {
        std::vector<pollfd> waiting{{.fd = m_fd, .events = POLLIN, .revents = 0}};
        if (m_client >= 0) {
            waiting.push_back({.fd = m_client, .events = POLLIN, .revents = 0});
            waiting.push_back({.fd = m_upstream, .events = POLLIN, .revents = 0});
        }
        // The 50 ms limit lets the loop notice m_stop when no connection or data arrives.
        if (::poll(waiting.data(), waiting.size(), 50) <= 0) continue;
        if (waiting[0].revents & POLLIN)
            if (const int taken = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC); taken >= 0) Take(taken);
        // The size tells whether the relay pair was polled in this round; a client taken just
        // above is first relayed in the next one.
        if (waiting.size() == 3 && !(PassOn(waiting[1], m_upstream) && PassOn(waiting[2], m_client))) {
            // The greeting is over: its connection goes, the bus answers no other.
            ::close(m_client);
            ::close(m_upstream);
            m_client = m_upstream = -1;
        }
    }
}

}  // namespace plenk::test
