#pragma once
#include <string>

namespace plenk::platform {

// The user's home folder: $HOME when set, else the password database's entry
// for this user. Empty when neither gives one (never a shared folder).
std::string UserHomeFolder();

}  // namespace plenk::platform

namespace plenk::platform {

// The programs' per-user state folder: $XDG_STATE_HOME/PLENKAPP, else
// ~/.local/state/PLENKAPP. Only named here, never created. Empty without a home.
std::string UserStateFolder();

}  // namespace plenk::platform
