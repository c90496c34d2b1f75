#pragma once
#include <optional>
#include <string>

namespace plenk::platform::ssh {

struct HostAddress {
    std::string host;
    int port = 22;
};

// "host", "host:port" or "[v6-address]:port"; without a port the SSH port
// holds. Nothing for an empty host or a port outside 1..65535.
std::optional<HostAddress> ParseHostAddress(const std::string& text, int defaultPort = 22);

}  // namespace plenk::platform::ssh
