#include "platform/secrets/SessionBusHello.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace plenk::platform {
namespace {

using Clock = std::chrono::steady_clock;

// A socket closed when it goes out of scope.
struct Socket {
    int fd = -1;
    ~Socket()
    {
        if (fd >= 0) ::close(fd);
    }
};

int MillisecondsLeft(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// A value of a bus address, with its %XX escapes undone.
std::string Unescaped(std::string_view value)
{
    std::string text;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '%' && i + 2 < value.size()) {
            text += static_cast<char>(std::strtol(std::string(value.substr(i + 1, 2)).c_str(), nullptr, 16));
            i += 2;
        } else {
            text += value[i];
        }
    }
    return text;
}

// The socket address of one entry of a bus address ("unix:path=..." or
// "unix:abstract=..."), none for any other kind.
std::optional<std::pair<sockaddr_un, socklen_t>> UnixSocketOf(std::string_view entry)
{
    constexpr std::string_view kUnix = "unix:";
    if (entry.substr(0, kUnix.size()) != kUnix) return std::nullopt;
    entry.remove_prefix(kUnix.size());
    while (!entry.empty()) {
        const std::size_t comma = entry.find(',');
        const std::string_view pair = entry.substr(0, comma);
        entry = comma == std::string_view::npos ? std::string_view() : entry.substr(comma + 1);
        const std::size_t equals = pair.find('=');
        if (equals == std::string_view::npos) continue;
        const std::string_view key = pair.substr(0, equals);
        const bool abstract = key == "abstract";
        if (key != "path" && !abstract) continue;
        const std::string path = Unescaped(pair.substr(equals + 1));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::size_t offset = abstract ? 1 : 0;  // an abstract name starts with a nul byte
        if (path.size() + offset >= sizeof(address.sun_path)) return std::nullopt;
        std::memcpy(address.sun_path + offset, path.data(), path.size());
        const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size() +
                                                   (abstract ? 0 : 1));
        return std::make_pair(address, length);
    }
    return std::nullopt;
}

// A value of a bus address with the characters it may not hold as they are escaped.
std::string Escaped(std::string_view value)
{
    std::string text;
    for (const char c : value) {
        if (std::isalnum(static_cast<unsigned char>(c)) || std::strchr("-_/.\\*", c)) {
            text += c;
            continue;
        }
        char escape[4];
        std::snprintf(escape, sizeof escape, "%%%02x", static_cast<unsigned char>(c));
        text += escape;
    }
    return text;
}

// The entries of a bus address, tried in this order.
std::vector<std::string> EntriesOf(std::string_view all)
{
    std::vector<std::string> entries;
    while (!all.empty()) {
        const std::size_t semicolon = all.find(';');
        if (const std::string_view entry = all.substr(0, semicolon); !entry.empty()) entries.emplace_back(entry);
        all = semicolon == std::string_view::npos ? std::string_view() : all.substr(semicolon + 1);
    }
    return entries;
}

void AppendUint32(std::string& message, std::uint32_t value)
{
    message.append(reinterpret_cast<const char*>(&value), sizeof value);
}

void PadTo(std::string& message, std::size_t alignment)
{
    while (message.size() % alignment) message.push_back('\0');
}

// One header field of a message: its code, a one-letter signature, a string.
void AppendField(std::string& message, char code, char type, std::string_view value)
{
    PadTo(message, 8);
    message += {code, '\1', type, '\0'};
    AppendUint32(message, static_cast<std::uint32_t>(value.size()));
    message += value;
    message.push_back('\0');
}

// The bus's Hello method call, the first message every client sends.
std::string HelloMessage()
{
    std::string message{std::endian::native == std::endian::little ? 'l' : 'B', '\1', '\0', '\1'};
    AppendUint32(message, 0);  // no body
    AppendUint32(message, 1);  // serial
    AppendUint32(message, 0);  // header fields' length, set below
    const std::size_t fieldsStart = message.size();
    AppendField(message, 1, 'o', "/org/freedesktop/DBus");
    AppendField(message, 2, 's', "org.freedesktop.DBus");
    AppendField(message, 3, 's', "Hello");
    AppendField(message, 6, 's', "org.freedesktop.DBus");
    const auto fieldsLength = static_cast<std::uint32_t>(message.size() - fieldsStart);
    std::memcpy(message.data() + fieldsStart - sizeof fieldsLength, &fieldsLength, sizeof fieldsLength);
    PadTo(message, 8);
    return message;
}

bool SendAll(int fd, const std::string& bytes)
{
    return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT) == static_cast<ssize_t>(bytes.size());
}

enum class Received { Enough, Closed, Late };

// Reads into `bytes` until `enough` says so, the bus hangs up or the deadline passes.
template <class Enough>
Received ReceiveUntil(int fd, std::string& bytes, Clock::time_point deadline, Enough enough)
{
    while (!enough(bytes)) {
        pollfd readable{.fd = fd, .events = POLLIN, .revents = 0};
        const int ready = ::poll(&readable, 1, MillisecondsLeft(deadline));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return Received::Late;
        char chunk[256];
        const ssize_t got = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (got <= 0) return Received::Closed;
        bytes.append(chunk, static_cast<std::size_t>(got));
    }
    return Received::Enough;
}

SessionBusGreeting Greeted(Received received)
{
    return received == Received::Late ? SessionBusGreeting::Silent : SessionBusGreeting::Unreachable;
}

// The log-in and Hello on a connected socket.
SessionBusGreeting Greet(int fd, Clock::time_point deadline)
{
    std::string uid;
    for (const char digit : std::to_string(::getuid())) {
        constexpr char kHex[] = "0123456789abcdef";
        uid += {kHex[static_cast<unsigned char>(digit) >> 4], kHex[digit & 0xf]};
    }
    if (!SendAll(fd, std::string(1, '\0') + "AUTH EXTERNAL " + uid + "\r\n")) return SessionBusGreeting::Unreachable;
    std::string line;
    const Received said =
        ReceiveUntil(fd, line, deadline, [](const std::string& bytes) { return bytes.find("\r\n") != std::string::npos; });
    if (said != Received::Enough) return Greeted(said);
    // Any other answer is the bus's word too: the bus library tries its other ways of logging in.
    if (line.rfind("OK ", 0) != 0) return SessionBusGreeting::Answered;
    if (!SendAll(fd, "BEGIN\r\n" + HelloMessage())) return SessionBusGreeting::Unreachable;
    std::string reply;
    constexpr std::size_t kFixedHeader = 16;
    const Received answered =
        ReceiveUntil(fd, reply, deadline, [](const std::string& bytes) { return bytes.size() >= kFixedHeader; });
    return answered == Received::Enough ? SessionBusGreeting::Answered : Greeted(answered);
}

}  // namespace

std::string SessionBusAddress()
{
    const char* set = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (set && *set) return set;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat socket {};
    if (!runtime || !*runtime || ::stat((std::string(runtime) + "/bus").c_str(), &socket) != 0) return {};
    return "unix:path=" + Escaped(std::string(runtime) + "/bus");
}

SessionBusGreeting GreetSessionBus(std::chrono::milliseconds limit)
{
    return GreetSessionBusAt(SessionBusAddress(), limit);
}

SessionBusGreeting GreetSessionBusAt(const std::string& address, std::chrono::milliseconds limit)
{
    const Clock::time_point deadline = Clock::now() + limit;
    const std::vector<std::string> entries = EntriesOf(address);
    if (entries.empty()) return SessionBusGreeting::NoBus;
    for (const std::string& entry : entries) {
        const auto address = UnixSocketOf(entry);
        if (!address) return SessionBusGreeting::NotChecked;
        Socket socket{::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)};
        if (socket.fd < 0) return SessionBusGreeting::NotChecked;
        // A bus whose queue of new connections is full makes a connect wait: bounded too.
        const int left = std::max(MillisecondsLeft(deadline), 1);
        const timeval connectLimit{.tv_sec = left / 1000, .tv_usec = (left % 1000) * 1000};
        ::setsockopt(socket.fd, SOL_SOCKET, SO_SNDTIMEO, &connectLimit, sizeof connectLimit);
        if (::connect(socket.fd, reinterpret_cast<const sockaddr*>(&address->first), address->second) != 0) {
            if (errno == EAGAIN || errno == EINPROGRESS || errno == EINTR) return SessionBusGreeting::Silent;
            continue;  // nothing listens there: the next entry, as the bus library does
        }
        return Greet(socket.fd, deadline);
    }
    // An address names a bus that is not there now (ended, or restarting): not a process without one.
    return SessionBusGreeting::Unreachable;
}

}  // namespace plenk::platform
