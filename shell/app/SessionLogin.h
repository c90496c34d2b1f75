#pragma once
#include <string>

namespace plenk {

struct AgentSettings;

// The log-in page seen from the main window: it is opened with the log-in
// address, and the log-in has ended once the page has closed itself.
class LoginPage {
public:
    virtual ~LoginPage() = default;
    virtual void Open(const std::string& address, bool show) = 0;
    virtual bool IsOpen() const = 0;     // a log-in window exists
    virtual bool HasClosed() const = 0;  // its page closed the browser
    virtual void Destroy() = 0;
};

// Reads the configuration reply into the settings (permissions, contact
// texts, hosts) and enables what the permissions allow.
class ConfigurationReader {
public:
    virtual ~ConfigurationReader() = default;
    virtual void LoadPermissions(const std::string& reply, AgentSettings& settings) = 0;
};

// Stands in until the browser log-in and the full configuration reader are
// part of the program: the page "closes" as soon as it is opened (as the
// service's page does once the user has signed in), and the reader takes
// only the contact name and allows downloads.
class DirectLogin final : public LoginPage, public ConfigurationReader {
public:
    void Open(const std::string& address, bool show) override;
    bool IsOpen() const override { return m_open; }
    bool HasClosed() const override { return m_open; }
    void Destroy() override { m_open = false; }
    void LoadPermissions(const std::string& reply, AgentSettings& settings) override;

    int Openings() const { return m_openings; }

private:
    bool m_open = false;
    int m_openings = 0;
};

// The log-in page's address for a token (the values go in unchanged).
std::string LoginAddress(const std::string& host, const std::string& agentToken);

}  // namespace plenk
