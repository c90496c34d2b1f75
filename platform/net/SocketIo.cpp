/*
 * Opens, feeds, waits on and closes IPv4 TCP sockets, with time limits and an optional `stop`
 * callback that can end a wait early. A connection is made in two steps, a non-blocking start and
 * a wait for its result, which ConnectWithTimeout joins and a caller may also run apart. Long
 * waits are cut into short polls so that `stop` is asked again between them. Failed connects and
 * sends leave their reason in errno, with ECANCELED for a stop; the read waits return a
 * WaitOutcome instead.
 */
#include "platform/net/SocketIo.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace plenk::platform {
namespace {

// The longest single poll while a `stop` is to be heeded, so about how late a stop can be noticed.
constexpr auto kStopSlice = std::chrono::milliseconds(100);

// A time-out option of the socket (SO_SNDTIMEO, SO_RCVTIMEO); 0 when none is set.
std::chrono::milliseconds TimeoutOf(int sock, int option)
{
    timeval limit{};
    socklen_t length = sizeof limit;
    if (getsockopt(sock, SOL_SOCKET, option, &limit, &length) != 0) return std::chrono::milliseconds(0);
    // 2 s and 500000 us give 2500 ms; a limit under one millisecond comes out as 0, the same as
    // none.
    return std::chrono::milliseconds(limit.tv_sec * 1000 + limit.tv_usec / 1000);
}

}  // namespace

bool ParsePort(const std::string& text, int& port)
{
    char* end = nullptr;
    long value = std::strtol(text.c_str(), &end, 10);
    // "80x" fails because parsing ends before the text does, and a number too big for long comes
    // back as LONG_MAX or LONG_MIN, outside the range. `port` is left untouched on failure.
    if (text.empty() || *end != '\0' || value < 1 || value > 65535) return false;
    port = static_cast<int>(value);
    return true;
}

std::optional<sockaddr_in> ResolvePeer(const std::string& host, const std::string& portText, bool lookUpName)
{
    int port = 0;
    if (!ParsePort(portText, port)) return std::nullopt;
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(static_cast<uint16_t>(port));
    // A dotted address needs no lookup; a name goes to the resolver, which may block, only if the
    // caller allows it.
    if (inet_pton(AF_INET, host.c_str(), &peer.sin_addr) == 1) return peer;
    if (!lookUpName) return std::nullopt;
    addrinfo hints{}, *found = nullptr;
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return std::nullopt;
    // Only the first address found is used, copied out before the list is freed; the port set
    // above stays.
    peer.sin_addr = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
    freeaddrinfo(found);
    return peer;
}

int ConnectWithTimeout(const sockaddr_in& peer, std::chrono::milliseconds timeout, const std::function<bool()>& stop)
{
    int sock = BeginConnect(peer);
    if (sock < 0 || FinishConnect(sock, timeout, stop)) return sock;
    // close may change errno, so the reason for the failure is kept across it.
    const int err = errno;
    close(sock);
    errno = err;
    return -1;
}

int BeginConnect(const sockaddr_in& peer)
{
    int sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (sock < 0) return -1;
    // EINPROGRESS is the usual answer of a non-blocking connect; the result is collected in
    // FinishConnect.
    if (connect(sock, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0 && errno != EINPROGRESS) {
        const int err = errno;
        close(sock);
        errno = err;
        return -1;
    }
    return sock;
}

// Leaves `sock` open on failure, for the caller to close.
bool FinishConnect(int sock, std::chrono::milliseconds timeout, const std::function<bool()>& stop)
{
    using Clock = std::chrono::steady_clock;
    const auto until = Clock::now() + timeout;
    for (;;) {
        if (stop && stop()) {
            errno = ECANCELED;
            return false;
        }
        // Rounded up, so that 0.4 ms left polls for 1 ms rather than counting as timed out.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
        if (left.count() <= 0) {
            errno = ETIMEDOUT;
            return false;
        }
        pollfd p{sock, POLLOUT, 0};
        // With 250 ms left this waits 100 ms when there is a `stop`, else the whole 250.
        const int ready = poll(&p, 1, static_cast<int>((stop ? std::min(left, kStopSlice) : left).count()));
        if (ready == 0 || (ready < 0 && errno == EINTR)) continue;
        // A refused connection also wakes the poll, so readiness proves nothing until SO_ERROR
        // reads 0.
        int err = 0;
        socklen_t len = sizeof err;
        if (ready < 0 || getsockopt(sock, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return false;
        if (err != 0) {
            errno = err;
            return false;
        }
        // Back to blocking mode, where the socket's own send and receive time-outs apply.
        fcntl(sock, F_SETFL, fcntl(sock, F_GETFL) & ~O_NONBLOCK);
        return true;
    }
}

bool SendAll(int sock, const std::string& text, const std::function<bool()>& stop)
{
    return SendAll(sock, text.data(), text.size(), stop);
}

// On false, part of the data may already have been sent.
bool SendAll(int sock, const char* data, std::size_t size, const std::function<bool()>& stop)
{
    using Clock = std::chrono::steady_clock;
    // The socket's own send time-out still bounds a send that makes no progress.
    const std::chrono::milliseconds idleLimit = stop ? TimeoutOf(sock, SO_SNDTIMEO) : std::chrono::milliseconds(0);
    // Restarted whenever bytes go out, so the limit bounds a stall and not the whole send.
    auto lastProgress = Clock::now();
    size_t sent = 0;
    while (sent < size) {
        if (stop && stop()) {
            errno = ECANCELED;
            return false;
        }
        // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a SIGPIPE. MSG_DONTWAIT
        // makes this one call non-blocking, so `stop` is not held up by a full buffer.
        ssize_t n = send(sock, data + sent, size - sent, MSG_NOSIGNAL | (stop ? MSG_DONTWAIT : 0));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && stop && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            const auto idle = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - lastProgress);
            if (idleLimit.count() > 0 && idle >= idleLimit) return false;  // errno EAGAIN, as the time-out gives it
            auto slice = kStopSlice;
            // With a limit of 250 ms and 200 idle, the wait is 50 ms, not 100.
            if (idleLimit.count() > 0) slice = std::min(slice, idleLimit - idle);
            pollfd p{sock, POLLOUT, 0};
            if (poll(&p, 1, static_cast<int>(slice.count())) < 0 && errno != EINTR) return false;
            continue;
        }
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
        lastProgress = Clock::now();
    }
    return true;
}

WaitOutcome WaitReadable(int sock, std::chrono::milliseconds slice)
{
    for (;;) {
        pollfd p{sock, POLLIN, 0};
        int ready = poll(&p, 1, static_cast<int>(slice.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return WaitOutcome::Error;
        // Readable also covers a closed or failed connection; the next receive tells which.
        return ready == 0 ? WaitOutcome::Idle : WaitOutcome::Readable;
    }
}

WaitOutcome WaitReadableUnless(int sock, std::chrono::milliseconds limit, const std::function<bool()>& stop)
{
    using Clock = std::chrono::steady_clock;
    const auto until = Clock::now() + limit;
    for (;;) {
        if (stop && stop()) return WaitOutcome::Stopped;
        auto slice = kStopSlice;
        // A limit of 0 or less means waiting without end, until data, an error or a stop. A limit
        // of 250 ms is waited as about 100, 100 and 50.
        if (limit.count() > 0) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
            if (left.count() <= 0) return WaitOutcome::Idle;
            slice = std::min(slice, left);
        }
        const WaitOutcome outcome = WaitReadable(sock, slice);
        if (outcome != WaitOutcome::Idle) return outcome;
    }
}

std::chrono::milliseconds ReceiveTimeoutOf(int sock) { return TimeoutOf(sock, SO_RCVTIMEO); }

void CloseSocket(int& sock)
{
    if (sock < 0) return;
    // Ends the connection even where another descriptor still refers to the socket, which close
    // alone would not.
    shutdown(sock, SHUT_RDWR);
    close(sock);
    sock = -1;
}

void AbortSocket(int& sock)
{
    if (sock < 0) return;
    // Lingering for zero seconds makes close drop unsent data and reset the connection instead of
    // ending it in order.
    const linger now{1, 0};
    setsockopt(sock, SOL_SOCKET, SO_LINGER, &now, sizeof now);
    close(sock);
    sock = -1;
}

}  // namespace plenk::platform
