/*
 * Listens on a socket in the test's folder and sorts connections by the process at the other end.
 * One thread takes connections and starts a further thread for each: Relay copies bytes both ways
 * between the client and the real bus, Refuse answers log-in lines with a refusal or closes at
 * once. The threads wait in short polls so that they see m_stop, which the destructor sets before
 * it joins them.
 */
#include "tests/support/RefusingSessionBus.h"

#include "tests/support/HangGuard.h"

#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>

namespace plenk::test {
namespace {

// The longest a thread sits in poll before it looks at m_stop again, and so roughly the delay at
// the end.
constexpr int kPollMs = 50;

sockaddr_un SocketAddress(const std::string& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address starts zeroed and the copy stops one byte short, so the path ends in a nul.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    return address;
}

bool SendAll(int fd, const char* bytes, std::size_t size)
{
    // send may take a part of the bytes, so the loop goes on from what was sent; MSG_NOSIGNAL
    // turns a closed peer into an error instead of a SIGPIPE that would end the test.
    for (std::size_t sent = 0; sent < size;) {
        const ssize_t wrote = ::send(fd, bytes + sent, size - sent, MSG_NOSIGNAL);
        if (wrote <= 0) return false;
        sent += static_cast<std::size_t>(wrote);
    }
    return true;
}

// Moves what `from` has to `to`; false once either end is gone.
bool PassOn(const pollfd& from, int to)
{
    // Nothing to move counts as success. A hang-up is read too: recv first hands over what is
    // still buffered and then returns 0, which ends the relay.
    if (!(from.revents & (POLLIN | POLLHUP | POLLERR))) return true;
    char chunk[4096];
    const ssize_t got = ::recv(from.fd, chunk, sizeof chunk, 0);
    return got > 0 && SendAll(to, chunk, static_cast<std::size_t>(got));
}

// The answer of a bus that accepts no way of logging in to a line of the client's.
const char* RefusalOf(const std::string& line)
{
    // "AUTH EXTERNAL 31" gets REJECTED, as does "CANCEL"; another line such as "BEGIN" gets ERROR.
    return line.rfind("AUTH", 0) == 0 || line.rfind("CANCEL", 0) == 0 ? "REJECTED EXTERNAL\r\n" : "ERROR\r\n";
}

}  // namespace

RefusingSessionBus::RefusingSessionBus(std::string realBusSocket, TurnAway turnAway)
    : m_realBus(std::move(realBusSocket)), m_turnAway(turnAway), m_fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0))
{
    const sockaddr_un address = SocketAddress(Path());
    m_listening = m_fd >= 0 && ::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                  ::listen(m_fd, 64) == 0;
    if (m_listening) m_taker = std::thread([this] { TakeConnections(); });
}

RefusingSessionBus::~RefusingSessionBus()
{
    // The order matters: the taker adds to m_connections without a lock, so it must have ended
    // before the list is walked, and the listening socket is closed after its last use.
    m_stop = true;
    if (m_taker.joinable()) m_taker.join();
    for (std::thread& connection : m_connections) connection.join();
    if (m_fd >= 0) ::close(m_fd);
}

std::string RefusingSessionBus::Environment() const
{
    // timeout counts in seconds, so the guard's milliseconds are divided, dropping a remainder.
    return "timeout -s KILL " + std::to_string(kHangGuardMs / 1000) + " env DBUS_SESSION_BUS_ADDRESS=unix:path='" +
           Path() + "'";
}

void RefusingSessionBus::TakeConnections()
{
    while (!m_stop) {
        pollfd waiting{.fd = m_fd, .events = POLLIN, .revents = 0};
        if (::poll(&waiting, 1, kPollMs) <= 0) continue;
        const int taken = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (taken < 0) continue;
        ucred peer{};
        socklen_t length = sizeof peer;
        const bool known = ::getsockopt(taken, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0;
        bool first = false;
        {
            std::lock_guard hold(m_seenLock);
            // insert reports true the first time a pid comes. A peer whose credentials could not
            // be read is not entered and is turned away.
            first = known && m_seen.insert(peer.pid).second;
        }
        if (first) {
            ++m_passed;
            m_connections.emplace_back([this, taken] { Relay(taken); });
        } else {
            ++m_turnedAway;
            m_connections.emplace_back([this, taken] { Refuse(taken); });
        }
    }
}

void RefusingSessionBus::Relay(int client)
{
    const int upstream = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un address = SocketAddress(m_realBus);
    if (upstream >= 0 && ::connect(upstream, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        while (!m_stop) {
            pollfd ends[] = {{.fd = client, .events = POLLIN, .revents = 0},
                             {.fd = upstream, .events = POLLIN, .revents = 0}};
            if (::poll(ends, 2, kPollMs) <= 0) continue;
            // Each end is checked in turn, and the relay ends for both as soon as one side is
            // gone.
            if (!PassOn(ends[0], upstream) || !PassOn(ends[1], client)) break;
        }
    }
    if (upstream >= 0) ::close(upstream);
    ::close(client);
}

void RefusingSessionBus::Refuse(int client)
{
    std::string received;
    // With TurnAway::Closed the loop is not entered and the client is closed straight away.
    while (m_turnAway == TurnAway::Rejected && !m_stop) {
        pollfd end{.fd = client, .events = POLLIN, .revents = 0};
        if (::poll(&end, 1, kPollMs) <= 0) continue;
        char chunk[512];
        const ssize_t got = ::recv(client, chunk, sizeof chunk, 0);
        if (got <= 0) break;
        // A line may come in several chunks, or several lines in one, so bytes gather here until a
        // line end is found.
        received.append(chunk, static_cast<std::size_t>(got));
        // The log-in's first byte is a nul; then a line at a time.
        for (std::size_t end = received.find("\r\n"); end != std::string::npos; end = received.find("\r\n")) {
            std::string line = received.substr(0, end);
            received.erase(0, end + 2);
            // Drops leading nuls, so that a first line of nul and "AUTH" is seen as starting with
            // AUTH.
            line.erase(0, line.find_first_not_of('\0'));
            const char* answer = RefusalOf(line);
            if (!SendAll(client, answer, std::strlen(answer))) break;
        }
    }
    ::close(client);
}

}  // namespace plenk::test
