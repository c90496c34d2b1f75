#pragma once
#include <optional>
#include <string>
#include <vector>

namespace plenk::platform {

// Sets the environment variable `name` to `value` (none: removes it) for
// this process only, as a workaround of its own: the toolkit kept off a
// session bus that did not answer, the web engine's way of drawing. Every
// program this process starts gets the variable as the process found it,
// so a file manager or browser opened for the user runs as it would have
// without us. `overwrite` false leaves a variable that is set as it is.
void SetForThisProcessOnly(const std::string& name, const std::optional<std::string>& value, bool overwrite = true);

// The environment a program started by this process gets: this process's
// own, with every variable set for this process only as it was found (so
// too the one the web engine sets for itself when it starts), and each
// "NAME=value" of `added` in place of the entry of that name.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& added = {});

}  // namespace plenk::platform
