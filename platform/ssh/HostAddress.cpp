/*
 * Splits the text of an SSH endpoint into host and port. ParseHostAddress finds the end of the
 * host by brackets and the number of colons, and ParsePort checks what follows; a malformed part
 * yields no address rather than a guess.
 */
#include "platform/ssh/HostAddress.h"

#include <charconv>

namespace plenk::platform::ssh {
namespace {

// Writes `port` only on success. from_chars must consume the whole text, so "22x" fails, as do ""
// and "65536".
bool ParsePort(const std::string& text, int& port)
{
    int value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < 1 || value > 65535)
        return false;
    port = value;
    return true;
}

}  // namespace

std::optional<HostAddress> ParseHostAddress(const std::string& text, int defaultPort)
{
    HostAddress address;
    address.port = defaultPort;
    if (!text.empty() && text.front() == '[') {
        auto close = text.find(']');
        if (close == std::string::npos) return std::nullopt;
        // For "[::1]:2222" `close` is 4, so three characters from index 1 give "::1".
        address.host = text.substr(1, close - 1);
        std::string rest = text.substr(close + 1);
        if (!rest.empty() && (rest.front() != ':' || !ParsePort(rest.substr(1), address.port))) return std::nullopt;
    } else {
        auto colon = text.find(':');
        // More than one colon: a bare IPv6 address, which carries no port.
        if (colon != std::string::npos && text.find(':', colon + 1) == std::string::npos) {
            address.host = text.substr(0, colon);
            if (!ParsePort(text.substr(colon + 1), address.port)) return std::nullopt;
        } else {
            address.host = text;
        }
    }
    // Reached with no host by "", "[]" and ":22".
    if (address.host.empty()) return std::nullopt;
    return address;
}

}  // namespace plenk::platform::ssh
