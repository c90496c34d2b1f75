#pragma once
#include "platform/secrets/SecretStore.h"
#include "shell/app/logic/AgentConfiguration.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace plenk {

struct AgentSettings;
struct ConnectionSettings;

// Form fields sent as the body of a POST navigation, in order.
using PostFields = std::vector<std::pair<std::string, std::string>>;

// Where the log-in page is opened: the address, and for an automatic log-in
// the credentials as a form body (never in the address).
struct LoginRequest {
    std::string address;
    PostFields post;
};

// The log-in page seen from the main window: it is opened with the log-in
// address, and the log-in has ended once the page has closed itself.
class LoginPage {
public:
    virtual ~LoginPage() = default;
    virtual void Open(const LoginRequest& request, bool show) = 0;
    virtual bool IsOpen() const = 0;        // a log-in window exists
    virtual bool HasClosed() const = 0;     // its page closed the browser
    virtual bool WasDismissed() const = 0;  // the user closed the window instead
    virtual void Destroy() = 0;
};

// Reads the configuration reply (in its service wrapper) into the settings.
class ConfigurationReader {
public:
    virtual ~ConfigurationReader() = default;
    virtual AgentConfiguration Read(const std::string& reply, AgentSettings& settings) = 0;
};

// The reader of the program: the reply is parsed on a worker while the
// caller waits.
class WorkerConfigurationReader final : public ConfigurationReader {
public:
    AgentConfiguration Read(const std::string& reply, AgentSettings& settings) override;
};

// The log-in page's address: scheme, host and port of the connection (the
// port left out when it is the scheme's default), the token, the agent
// version and type joined with "+".
std::string LoginAddress(const ConnectionSettings& connection, const std::string& agentToken);

// The landing page's address after a log-in.
std::string LandingAddress(const ConnectionSettings& connection, const std::string& agentToken);

// The automatic log-in's password, asked for at the moment it is to be sent:
// the settings' text when they hold one; else the settings file's element or
// the keyring's entry, read again. A real service counts a log-in with a
// wrong or empty password against the account: without one nothing is sent.
platform::SecretRead AutoLoginPassword(const AgentSettings& settings);

// The one line, by key, that says why there is no password to send (none
// stored, a read the keyring failed, no keyring on the bus yet) and that the
// log-in page is shown instead.
void SayNoAutoLoginPassword(const platform::SecretRead& password);

// The stored one (the settings file's element, else the keyring's entry)
// without waiting for anybody at the keyring (no local event loop): `answer`
// runs later, on the application's thread, when the keyring answers.
void StoredAutoLoginPasswordWithoutWaiting(const AgentSettings& settings,
                                           std::function<void(const platform::SecretRead&)> answer);

// True when `password` is one to send: read, and not empty.
bool HasAutoLoginPassword(const platform::SecretRead& password);

// The request of an automatic log-in: user and `password` go in the form
// body, and only over https. Over http the password is not sent: the request
// is the plain log-in page, `refused` is set and one line is logged. Without
// a password to send nothing is sent either: `refused` is set too.
LoginRequest AutoLoginRequest(const ConnectionSettings& connection, const AgentSettings& settings,
                              const platform::SecretRead& password, bool& refused);

}  // namespace plenk
