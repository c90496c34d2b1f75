#pragma once
#include "platform/secrets/SessionBusHello.h"

#include <optional>

namespace plenk::platform {

// Greets the session bus once, at the program's start, before the
// application object is made: the toolkit's platform theme, its tray icon and
// its accessibility bridge connect to the bus on the GUI thread, and a bus
// that takes the connection and never answers would hold them for ever. A bus
// that stays silent within the keyring's give-up is kept from the toolkit for
// the whole run (the process's bus address is disabled, so the toolkit takes
// its ways that need no bus); the keyring then says for the run that the bus
// did not answer. Waits up to the keyring's give-up for a silent bus only;
// an answering bus costs one round trip. tcp: and other addresses not
// greeted are left to the toolkit.
SessionBusGreeting GreetSessionBusBeforeTheToolkit();

// What the start's greeting met; none when the program did not greet at its start.
std::optional<SessionBusGreeting> SessionBusGreetingAtStart();

}  // namespace plenk::platform
