#pragma once
#include "core/settings/ConnectionSettings.h"

#include <cstdint>
#include <optional>
#include <string>

namespace plenk {

// The HTTP proxy the web windows go through: the one the program's own HTTP
// uses, read the same way (host alone, "host:port" or "http://host:port";
// the port field wins; 1080 when neither names one, as libcurl does).
struct WebProxy {
    std::string host;
    std::uint16_t port = 0;
    std::string user;
    std::string password;

    bool operator==(const WebProxy&) const = default;
};

// No value: direct connections. An empty host means no proxy; a host or port
// that cannot be used also gives none, with the reason in `error`.
std::optional<WebProxy> WebProxyOf(const ConnectionSettings& connection, std::string* error = nullptr);

// Whether the connection sends the proxy password: only to a proxy that is
// set, and only with a proxy user, as libcurl and the web windows do. A step
// that needs the connection waits for that password only then.
bool UsesProxyPassword(const ConnectionSettings& connection);

}  // namespace plenk
