/*
 * Turns the probe's answers into one result and, when the port is closed or the rules are
 * unreadable, a hint for the administrator. The log function may be empty; the result is the same
 * without it.
 */
#include "platform/firewall/FirewallSetup.h"

namespace plenk::platform::firewall {

bool NeedsFirewallSetUp(int permission82, int permission80, int permission78, int permission83)
{
    // Only the value 1 counts as granted. 82 needs 80 or 78 beside it, while 83 is enough alone:
    // 82 = 1 with both others 0 gives false.
    return (permission82 == 1 && (permission80 == 1 || permission78 == 1)) || permission83 == 1;
}

namespace {
std::string OpeningHint()
{
    const std::string port = std::to_string(kTransferUdpPort);
    return "an administrator may open it, for example with \"ufw allow " + port +
           "/udp\" or an nftables input rule \"udp dport " + port + " accept\".\n";
}
}  // namespace

FirewallSetupResult SetUpFirewall(const FirewallProbe& probe, const std::function<void(const std::string&)>& log)
{
    const std::string port = std::to_string(kTransferUdpPort);
    // This must come before IsFirewallOn: unreadable rules look like empty ones there and would be
    // reported as Off.
    if (!probe.CanReadRules()) {
        if (log)
            log("Firewall: not known; the rules could not be read. The upload accelerator needs UDP port " + port +
                " open; " + OpeningHint());
        return FirewallSetupResult::NotKnown;
    }
    if (!probe.IsFirewallOn()) return FirewallSetupResult::Off;
    if (probe.IsFirewallPortOpen()) return FirewallSetupResult::Ready;
    if (log)
        log("Firewall: not managed by this program. UDP port " + port + " is not open for the upload accelerator; " +
            OpeningHint());
    return FirewallSetupResult::NotManaged;
}

}  // namespace plenk::platform::firewall
