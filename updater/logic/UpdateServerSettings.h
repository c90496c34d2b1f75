#pragma once
#include <string>

namespace plenk {

// The connection texts the updater reads from the settings file, each as the
// file stores it (empty when the key is missing).
struct UpdateServerSettings {
    std::string proxyHost;
    std::string proxyPort;
    std::string proxyUser;
    std::string proxyPwd;
    std::string host;
    std::string port;
    std::string protocol;
};

// True when the protocol setting asks for https (certificates verified).
bool IsHttps(const UpdateServerSettings& settings);

class HttpComm;
// Gives the client the proxy and the scheme of the settings and opens it for
// the host and port with `agentText` as its user agent; false when it cannot.
bool OpenServiceConnection(HttpComm& http, const UpdateServerSettings& settings, const std::string& agentText);

}  // namespace plenk
