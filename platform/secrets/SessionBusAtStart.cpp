#include "platform/secrets/SessionBusAtStart.h"

#include "platform/secrets/SecretStore.h"

#include <atomic>
#include <cstdlib>
#include <string>

namespace plenk::platform {
namespace {

constexpr const char* kAddressVariable = "DBUS_SESSION_BUS_ADDRESS";
// An address the bus libraries refuse at once, without connecting anywhere.
constexpr const char* kDisabledAddress = "disabled:";
// The address a silent bus had, kept for a program of ours started from this
// one (an updated program's restart): it greets that bus afresh.
constexpr const char* kKeptAddressVariable = "PLENK_SILENT_SESSION_BUS_ADDRESS";

enum class Met { NotGreeted = -1 };
std::atomic<int> g_atStart{static_cast<int>(Met::NotGreeted)};

void RestoreKeptAddress()
{
    const char* kept = std::getenv(kKeptAddressVariable);
    const char* address = std::getenv(kAddressVariable);
    if (!kept || !address || std::string(address) != kDisabledAddress) return;
    if (*kept)
        setenv(kAddressVariable, kept, 1);
    else
        unsetenv(kAddressVariable);  // it was found at $XDG_RUNTIME_DIR/bus
    unsetenv(kKeptAddressVariable);
}

void DisableAddress()
{
    const char* address = std::getenv(kAddressVariable);
    setenv(kKeptAddressVariable, address ? address : "", 1);
    setenv(kAddressVariable, kDisabledAddress, 1);
}

}  // namespace

SessionBusGreeting GreetSessionBusBeforeTheToolkit()
{
    RestoreKeptAddress();
    const SessionBusGreeting greeting = GreetSessionBus(kKeyringGiveUp);
    if (greeting == SessionBusGreeting::Silent) DisableAddress();
    g_atStart = static_cast<int>(greeting);
    return greeting;
}

std::optional<SessionBusGreeting> SessionBusGreetingAtStart()
{
    const int met = g_atStart;
    if (met == static_cast<int>(Met::NotGreeted)) return std::nullopt;
    return static_cast<SessionBusGreeting>(met);
}

}  // namespace plenk::platform
