#pragma once
#include "platform/firewall/FirewallProbe.h"

#include <functional>
#include <string>

namespace plenk::platform::firewall {

enum class FirewallSetupResult {
    Off,         // no firewall filters incoming traffic
    Ready,       // the UDP port is open already
    NotManaged,  // the port is closed; a hint was logged, nothing changed
    NotKnown,    // the rules could not be read; a hint was logged
};

// After log-in, for users allowed accelerated transfers: looks at the
// firewall and, when the UDP port is closed, logs how an administrator may
// open it. Never asks, never changes the system; the log-in goes on in
// every case.
FirewallSetupResult SetUpFirewall(const FirewallProbe& probe, const std::function<void(const std::string&)>& log);

// Whether the permissions call for the set-up at all.
bool NeedsFirewallSetUp(int permission82, int permission80, int permission78, int permission83);

}  // namespace plenk::platform::firewall
