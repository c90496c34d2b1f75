#pragma once
#include <chrono>
#include <string>

namespace plenk::platform::firewall {

// The port the accelerated transfers' UDP data would use.
constexpr int kTransferUdpPort = 33001;

// A look at the system firewall (ufw, else nftables) that never changes it:
// only "ufw status" and "nft list ruleset" are ever run. Linux firewalls
// filter ports, not programs, so no program needs authorising.
class FirewallProbe final {
public:
    explicit FirewallProbe(std::chrono::milliseconds commandTimeout = std::chrono::seconds(5));

    // The rules could be read at all (ufw or nft ran and answered); without
    // that, "off" would be a guess.
    bool CanReadRules() const;
    // A firewall filters incoming traffic (ufw active, or an nftables input
    // chain that drops or rejects).
    bool IsFirewallOn() const;
    // Always true: there is no per-program rule to miss.
    bool IsAppAuthorizedInFirewall(const std::string& programPath) const;
    // An accepting rule for UDP port 33001 exists.
    bool IsFirewallPortOpen() const;
    // The firewall is the administrator's: these change nothing and return false.
    bool AuthorizeAppInFirewall(const std::string& programPath, const std::string& displayName) const;
    bool OpenFirewallPort() const;

private:
    std::string UfwStatus() const;
    std::string NftRuleset() const;

    std::chrono::milliseconds m_timeout;
};

}  // namespace plenk::platform::firewall
