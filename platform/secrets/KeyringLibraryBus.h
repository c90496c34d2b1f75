#pragma once
#include <string>

namespace plenk::platform {

// The keyring library (QtKeychain over libsecret) reaches the session bus
// through GLib's shared session connection, which GLib makes from
// DBUS_SESSION_BUS_ADDRESS when it is first needed and keeps while anybody
// holds it. Makes that shared connection to the bus at `address` and holds
// it for the rest of the process, so that the library reaches that bus
// whatever the process's own variable says. Waits until the connection is
// made or has failed: call it on a thread that may wait. True when it is made
// (or was made before); false when it failed, or GLib's bus library
// (libgio) could not be loaded.
bool ConnectKeyringLibraryBus(const std::string& address);

}  // namespace plenk::platform
