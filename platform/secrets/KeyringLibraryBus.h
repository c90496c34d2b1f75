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
// (or was made before and is not lost); false when it failed, or GLib's bus
// library (libgio) could not be loaded. Its end never ends the process (as
// GLib's shared connection otherwise does when the bus goes): the keyring's
// reads fail, and the connection is made again once it is dropped, whoever
// still holds the old one.
bool ConnectKeyringLibraryBus(const std::string& address);

// True when the held connection is closed: its bus ended, or closed it.
bool KeyringLibraryBusLost();

// Lets go of the held connection, and of everything the keyring library
// kept on it, so that the next `ConnectKeyringLibraryBus` makes a new one.
void DropKeyringLibraryBus();

}  // namespace plenk::platform
