#pragma once
#include "platform/secrets/SessionBusHello.h"

#include <chrono>
#include <optional>
#include <string>

namespace plenk::platform {

// Greets the session bus once, at the program's start, before the
// application object is made: the toolkit's platform theme, its tray icon and
// its accessibility bridge connect to the bus on the GUI thread, and a bus
// that takes the connection and never answers would hold them for ever. A bus
// that stays silent within the keyring's give-up is kept from the toolkit for
// the whole run (the process's bus address is disabled, so the toolkit takes
// its ways that need no bus; a program the process starts still gets the
// address). The keyring greets that bus again when it needs it
// (`ReachKeptSessionBus`). Waits up to the keyring's give-up for a silent bus
// only; an answering bus costs one round trip. tcp: and other addresses not
// greeted are left to the toolkit.
SessionBusGreeting GreetSessionBusBeforeTheToolkit();

// What the start's greeting met; none when the program did not greet at its start.
std::optional<SessionBusGreeting> SessionBusGreetingAtStart();

// The address of the bus the start kept from the toolkit because it did not
// answer then; none when the start kept nothing from it.
std::optional<std::string> SessionBusKeptFromTheToolkit();

// Where the bus kept from the toolkit stands for the keyring: Answered once
// it has answered a greeting again and the keyring's own connections to it
// are made (QtSessionBus.h). Until then Silent, or Unreachable once a
// greeting found nothing there, or the bus refused or closed a connection. A
// connection of the keyring's lost since it answered (its daemon ended or
// restarted) makes it Unreachable again, its connections dropped. While it
// is not reached, a call starts a greeting of it in the background, one at a
// time, given up after the keyring's give-up, and waits for that greeting at
// most `wait`, so that a bus that came back since is met by this call; while
// it was last met silent, at most `silentWait`: a read on the application's
// thread passes none there and is not held by a silent bus.
SessionBusGreeting ReachKeptSessionBus(std::chrono::milliseconds wait, std::chrono::milliseconds silentWait);

}  // namespace plenk::platform
