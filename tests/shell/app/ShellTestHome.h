#pragma once
#include <QProcessEnvironment>
#include <string>

// A home folder with the shipped settings file pointing at a local service.
void PrepareHome(const std::string& home, int servicePort);

// The environment of a PLENKAPP a test runs as on a desktop: on the X server
// `display` (where the platform theme makes the tray icon and asks the bus
// for a tray first, which an offscreen program never does), over `home`, with
// the session bus at `busAddress`.
QProcessEnvironment DesktopProgramEnvironment(const std::string& display, const std::string& runtime,
                                              const std::string& home, const std::string& busAddress);
