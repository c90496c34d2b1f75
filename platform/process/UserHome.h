#pragma once
#include <string>

namespace plenk::platform {

// The user's home folder: $HOME when set, else the password database's entry
// for this user. Empty when neither gives one (never a shared folder).
std::string UserHomeFolder();

}  // namespace plenk::platform

namespace plenk::platform {

// A program's per-user state folder: $XDG_STATE_HOME/<program>, else
// ~/.local/state/<program>. Only named here, never created. Empty without a home.
std::string UserStateFolder(const std::string& program);

}  // namespace plenk::platform
