/*
 * Turns the proxy fields of the connection settings into a checked host, port and credentials.
 * WebProxyOf trims and splits the host text, lets PortOf check the port and leaves through Refuse
 * when either is unusable. UsesProxyPassword answers from the raw fields without that check.
 */
#include "core/http/WebProxy.h"

#include <charconv>
#include <string_view>
#include <utility>

namespace plenk {
namespace {

constexpr std::uint16_t kDefaultProxyPort = 1080;

std::string_view Trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

std::optional<std::uint16_t> PortOf(std::string_view text)
{
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Parsing stops at the first non-digit, so the end test refuses "80x"; the range test must
    // precede the narrowing, which would turn 65536 into 0.
    if (ec != std::errc() || end != text.data() + text.size() || value == 0 || value > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

std::optional<WebProxy> Refuse(std::string* error, std::string reason)
{
    if (error) *error = std::move(reason);
    return std::nullopt;
}

}  // namespace

std::optional<WebProxy> WebProxyOf(const ConnectionSettings& connection, std::string* error)
{
    // Cleared first, so a caller can tell an unset proxy (no text) from a refused one.
    if (error) error->clear();
    std::string_view host = Trimmed(connection.proxy_host);
    if (host.empty()) return std::nullopt;
    if (host.starts_with("http://")) host.remove_prefix(7);
    if (host.ends_with('/')) host.remove_suffix(1);

    std::string_view portText = Trimmed(connection.proxy_port);
    // "[v6]:port" or "name:port"; a bare IPv6 address has no port in it.
    const auto bracket = host.rfind(']');
    const auto colon = host.rfind(':');
    // In "[::1]:8080" the last colon follows the bracket and starts a port; "::1" has several
    // colons and no bracket, so it stays whole.
    const bool namesPort = colon != std::string_view::npos &&
                           (bracket != std::string_view::npos ? colon > bracket : host.find(':') == colon);
    if (namesPort) {
        if (portText.empty()) portText = host.substr(colon + 1);
        // Cut even when the port field wins: "proxy:3128" with field 8080 gives "proxy" and 8080.
        host = host.substr(0, colon);
    }
    if (host.starts_with('[') && host.ends_with(']')) host = host.substr(1, host.size() - 2);
    if (host.empty() || host.find_first_of("/@ \t") != std::string_view::npos)
        return Refuse(error, "proxy host is not usable: " + connection.proxy_host);

    WebProxy proxy;
    proxy.host = std::string(host);
    proxy.port = kDefaultProxyPort;
    if (!portText.empty()) {
        const auto port = PortOf(portText);
        if (!port) return Refuse(error, "proxy port is not a port number: " + std::string(portText));
        proxy.port = *port;
    }
    proxy.user = connection.proxy_user;
    // Without a user the password stays empty, so settings differing only in an unused password
    // compare equal.
    if (!proxy.user.empty()) proxy.password = connection.proxy_pwd;
    return proxy;
}

bool UsesProxyPassword(const ConnectionSettings& connection)
{
    return !Trimmed(connection.proxy_host).empty() && !connection.proxy_user.empty();
}

}  // namespace plenk
