#pragma once
#include <string>

namespace plenk::platform {

// Opens a URL or a path with the desktop's program for it (xdg-open, the
// target as its one whole argument, never through a shell). Whatever asks
// for it, the opener is started as every program this one starts for the
// user: with the environment as this process found it. Nothing for an empty
// target. True when the opener started.
bool OpenWithDesktop(const std::string& target);

}  // namespace plenk::platform
