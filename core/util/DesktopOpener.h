#pragma once
#include <string>

namespace plenk {

// Opens a URL or a path with the desktop's program for it (xdg-open, the
// target as its one whole argument, never through a shell). Whatever asks
// for it, the opener is started as every program this one starts for the
// user: with the environment as this process found it. Nothing for an empty
// target. True when the opener started.
//
// The opener takes an argument starting with "-" as an option of its own
// and has no "--" to end them: such a target (a relative path, as a URL
// starts with its scheme) goes as its absolute path. A target that cannot
// go as one argument (too long for the system, or such a path whose
// current folder cannot be read) opens nothing, and the log says why, as it
// does when the opener cannot be started.
bool OpenWithDesktop(const std::string& target);

}  // namespace plenk
