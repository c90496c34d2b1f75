#pragma once
#include "platform/secrets/SessionBusHello.h"

#include <chrono>
#include <functional>

class QDBusConnection;

namespace plenk::platform {

enum class QtSessionBus {
    Connected,     // Qt's session bus connection is made
    NotConnected,  // Qt could not connect (nothing at the address, the log-in refused, the connection closed)
    Held,          // the bus took the connection and did not finish it in time
};

// Qt's own connection to the session bus, made once for the process on a
// thread of its own and waited for at most `limit` (later calls wait at most
// their own `limit` for that same attempt). A bus may answer our greeting and
// then hold every later connection (a daemon stopped right after): Qt's
// connecting, which cannot be abandoned, then waits for ever, and so would
// the thread that asked for it. Once held, every later call says Held at once.
//
// For a bus the start kept from the toolkit (SessionBusAtStart.h), whose
// address the toolkit's connection never had, the keyring's connections are
// made to the kept address instead: a Qt connection of its own, and the
// keyring library's (KeyringLibraryBus.h). One that could not be made is
// tried afresh at the next call, and so are those lost since
// (`DropLostKeptBusConnections`).
QtSessionBus ConnectQtSessionBus(std::chrono::milliseconds limit);

// What a bus that answered the greeting did with the keyring's own
// connections, in the greeting's words: Answered once they are made, Silent
// when it held them, Unreachable when it refused or closed them.
SessionBusGreeting GreetingOf(QtSessionBus connected);

// True once Qt's connection is made: asking it does not wait.
bool QtSessionBusConnected();

// True once Qt's connection was held past its limit. Qt's D-Bus thread still
// waits in it, and Qt's tear-down at the process's end joins that thread: such
// a process ends without that tear-down (its output flushed, `std::_Exit`).
bool QtSessionBusHeld();

// The connection the keyring's own calls go through: Qt's session bus, or
// the connection of its own to a bus kept from the toolkit.
QDBusConnection KeyringBus();

// True when the keyring's connections were made and one of them is lost
// since: the bus ended (or restarts), or closed it. Qt's own session bus
// connection is made once for the process: once lost, the keyring cannot be
// asked through it again.
bool KeyringBusLost();

// For a bus kept from the toolkit: when one of the keyring's connections to
// it is lost, drops them all, so that the next `ConnectQtSessionBus` makes
// them afresh to whatever answers at its address then; true when it did.
bool DropLostKeptBusConnections();

// For tests: `end` runs on the thread of each later attempt, as its last
// step once the attempt's answer is given.
void SetAttemptEndForTests(std::function<void()> end);

}  // namespace plenk::platform
