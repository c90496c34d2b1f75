#pragma once
#include <chrono>
#include <string>

namespace plenk::platform {

// What this process's session bus did when greeted.
enum class SessionBusGreeting {
    NoBus,        // no address to try: this process has no session bus
    Answered,     // it took the log-in and answered Hello
    Silent,       // it accepted the connection and did not answer in time
    NotChecked,   // an address of a kind not greeted here (tcp:, autolaunch: ...)
    Unreachable,  // an address is there, but none accepted a connection, or the bus closed it
};

// Greets the session bus the way a D-Bus client connects (the address in
// DBUS_SESSION_BUS_ADDRESS, else $XDG_RUNTIME_DIR/bus): the EXTERNAL log-in,
// then Hello, all within `limit`, on a connection of its own that it closes.
// A bus that accepts connections and never answers (a stopped or hung bus
// daemon) would hold the bus library's own connecting for ever.
SessionBusGreeting GreetSessionBus(std::chrono::milliseconds limit);

// The same for the bus at `address` (a D-Bus address, its entries tried in turn).
SessionBusGreeting GreetSessionBusAt(const std::string& address, std::chrono::milliseconds limit);

// The address of this process's session bus as a D-Bus client finds it:
// DBUS_SESSION_BUS_ADDRESS, else the socket $XDG_RUNTIME_DIR/bus when it is
// there; empty when there is neither.
std::string SessionBusAddress();

}  // namespace plenk::platform
