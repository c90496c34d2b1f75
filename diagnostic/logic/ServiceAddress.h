#pragma once
#include <optional>
#include <string>
#include <vector>

namespace plenk::diag {

// Where the web check asks for the diagnostic configuration.
struct ServiceAddress {
    bool secure = true;  // https, certificates verified
    std::string host;
    std::string port;
};

// "https://host[:port]" or "http://host[:port]" (a trailing "/" allowed);
// nothing for any other form.
std::optional<ServiceAddress> ParseServiceUrl(const std::string& url);

// What the program says when no address was built in nor given.
inline constexpr char kNoServiceAddressText[] =
    "No diagnostic service address is set. Start PLENKManagerDiag with --service https://host[:port] "
    "or set PLENK_DIAG_URL to that address.";

// The address to use: "--service URL" among the arguments, else the
// PLENK_DIAG_URL environment variable, else `builtInUrl`. Nothing when none
// is set or the text is not a service address (`error` tells why).
std::optional<ServiceAddress> ChooseServiceAddress(const std::vector<std::string>& arguments,
                                                   const std::string& builtInUrl, std::string& error);

// The address built into the program (PLENK_DIAG_SERVICE_URL of the build;
// empty unless a site set one).
std::string BuiltInServiceUrl();

}  // namespace plenk::diag
