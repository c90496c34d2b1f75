#include "platform/secrets/SessionBusAtStart.h"

#include "platform/process/ChildEnvironment.h"
#include "platform/secrets/QtSessionBus.h"
#include "platform/secrets/SecretStore.h"

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace plenk::platform {
namespace {

constexpr const char* kAddressVariable = "DBUS_SESSION_BUS_ADDRESS";
// An address the bus libraries refuse at once, without connecting anywhere.
constexpr const char* kDisabledAddress = "disabled:";
// How a program of an earlier build handed a silent bus's address on to a
// program it started (an updated program's restart).
constexpr const char* kKeptAddressVariable = "PLENK_SILENT_SESSION_BUS_ADDRESS";

enum class Met { NotGreeted = -1 };
std::atomic<int> g_atStart{static_cast<int>(Met::NotGreeted)};
// Set once, at the start, before any other thread runs.
std::optional<std::string> g_keptAddress;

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

// The kept bus's greetings: one at a time, in the background.
enum class KeptBus { NotAnswered, Greeting, Reached };
std::mutex g_keptLock;
std::condition_variable g_keptChanged;
KeptBus g_kept = KeptBus::NotAnswered;
// What stands in the way while it is not reached: it was silent at the
// start; a greeting or a lost connection may tell otherwise.
SessionBusGreeting g_keptMet = SessionBusGreeting::Silent;

// What the greeting of the kept bus and the keyring's connections to it met.
SessionBusGreeting MetAtKeptBus(const std::string& address)
{
    const SessionBusGreeting greeting = GreetSessionBusAt(address, kKeyringGiveUp);
    if (greeting == SessionBusGreeting::Silent) return greeting;
    if (greeting != SessionBusGreeting::Answered) return SessionBusGreeting::Unreachable;
    return GreetingOf(ConnectQtSessionBus(kKeyringGiveUp));
}

void GreetKeptBus(std::string address)
{
    const SessionBusGreeting met = MetAtKeptBus(address);
    std::lock_guard<std::mutex> hold(g_keptLock);
    g_kept = met == SessionBusGreeting::Answered ? KeptBus::Reached : KeptBus::NotAnswered;
    if (met != SessionBusGreeting::Answered) g_keptMet = met;
    g_keptChanged.notify_all();
}

}  // namespace

SessionBusGreeting GreetSessionBusBeforeTheToolkit()
{
    RestoreKeptAddress();
    const SessionBusGreeting greeting = GreetSessionBus(kKeyringGiveUp);
    if (greeting == SessionBusGreeting::Silent) {
        g_keptAddress = SessionBusAddress();
        SetForThisProcessOnly(kAddressVariable, kDisabledAddress);
    }
    g_atStart = static_cast<int>(greeting);
    return greeting;
}

std::optional<SessionBusGreeting> SessionBusGreetingAtStart()
{
    const int met = g_atStart;
    if (met == static_cast<int>(Met::NotGreeted)) return std::nullopt;
    return static_cast<SessionBusGreeting>(met);
}

std::optional<std::string> SessionBusKeptFromTheToolkit() { return g_keptAddress; }

SessionBusGreeting ReachKeptSessionBus(std::chrono::milliseconds wait, std::chrono::milliseconds silentWait)
{
    std::unique_lock<std::mutex> hold(g_keptLock);
    // Its daemon ended or restarted, or it closed a connection: greeted
    // again, and the connections are made afresh to what answers there now.
    if (g_kept == KeptBus::Reached && DropLostKeptBusConnections()) {
        g_kept = KeptBus::NotAnswered;
        g_keptMet = SessionBusGreeting::Unreachable;
    }
    if (g_kept == KeptBus::NotAnswered && g_keptAddress) {
        g_kept = KeptBus::Greeting;
        std::thread(GreetKeptBus, *g_keptAddress).detach();
    }
    // A bus lost or not there is greeted again within the caller's wait: a
    // new daemon there is met at once, and nothing there answers at once.
    g_keptChanged.wait_for(hold, g_keptMet == SessionBusGreeting::Silent ? silentWait : wait,
                           [] { return g_kept != KeptBus::Greeting; });
    return g_kept == KeptBus::Reached ? SessionBusGreeting::Answered : g_keptMet;
}

}  // namespace plenk::platform
