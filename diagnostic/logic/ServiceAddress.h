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

// The address to use: "--service URL" among the arguments, else the
// PLENK_DIAG_URL environment variable, else the address built in. Nothing
// when the given text is not a service address (`error` tells why).
std::optional<ServiceAddress> ChooseServiceAddress(const std::vector<std::string>& arguments, std::string& error);

// The address built into the program.
std::string BuiltInServiceUrl();

}  // namespace plenk::diag
