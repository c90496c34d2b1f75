/*
 * Picks one service URL from the arguments, the environment and the built-in text, then splits it
 * into scheme, host and port. Only the winning text is parsed, so a malformed one is reported as
 * an error and does not fall back to the next source.
 */
#include "diagnostic/logic/ServiceAddress.h"

#include <cstdlib>

#ifndef PLENK_DIAG_SERVICE_URL
#define PLENK_DIAG_SERVICE_URL ""
#endif

namespace plenk::diag {

static bool IsHostText(const std::string& host)
{
    if (host.empty() || host.size() > 253) return false;
    // Leaves out "/", "@", ":" and "[", so a path, a user name or a bracketed IPv6 address makes
    // the whole URL invalid. The cast is needed because isalnum is undefined for negative char
    // values.
    for (char c : host)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-')) return false;
    return true;
}

std::optional<ServiceAddress> ParseServiceUrl(const std::string& url)
{
    ServiceAddress address;
    std::string rest;
    if (url.rfind("https://", 0) == 0) {
        rest = url.substr(8);
        address.port = "443";
    } else if (url.rfind("http://", 0) == 0) {
        address.secure = false;
        rest = url.substr(7);
        address.port = "80";
    } else
        return std::nullopt;
    // Takes off one slash only: "host:8443/" becomes host "host" and port "8443", while with "//"
    // at the end a slash remains and the port or host test refuses it.
    if (!rest.empty() && rest.back() == '/') rest.pop_back();
    auto colon = rest.find(':');
    address.host = rest.substr(0, colon);
    if (colon != std::string::npos) {
        std::string port = rest.substr(colon + 1);
        // At most five digits reach std::stoi, so it can neither throw nor overflow; 99999 gets
        // through here and is refused by the range test.
        if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) return {};
        int value = std::stoi(port);
        if (value < 1 || value > 65535) return std::nullopt;
        address.port = port;
    }
    if (!IsHostText(address.host)) return std::nullopt;
    return address;
}

std::string BuiltInServiceUrl() { return PLENK_DIAG_SERVICE_URL; }

std::optional<ServiceAddress> ChooseServiceAddress(const std::vector<std::string>& arguments,
                                                   const std::string& builtInUrl, std::string& error)
{
    std::string url = builtInUrl;
    // A variable that is set but empty counts as not set.
    if (const char* fromEnvironment = std::getenv("PLENK_DIAG_URL"); fromEnvironment && *fromEnvironment)
        url = fromEnvironment;
    for (size_t i = 0; i < arguments.size(); ++i) {
        // The scan does not stop at a match, so the last --service wins. The ++i steps over the
        // value, so it is not read as an option itself.
        if (arguments[i] == "--service" && i + 1 < arguments.size())
            url = arguments[++i];
        else if (arguments[i].rfind("--service=", 0) == 0)
            url = arguments[i].substr(10);
    }
    if (url.empty()) {
        error = kNoServiceAddressText;
        return std::nullopt;
    }
    auto address = ParseServiceUrl(url);
    if (!address) error = "Not a service address: " + url;
    return address;
}

}  // namespace plenk::diag
