#pragma once
#include <string>

namespace plenk {

// Where the per-user runtime folder (the instance lock, the local socket,
// pages handed to the browser) can be.
struct RuntimePlaces {
    std::string runtimeDir;          // $XDG_RUNTIME_DIR; empty when unset
    std::string sharedTmp = "/tmp";  // shared by every user
    std::string userHome;            // the user's home folder, for the fallback
};
RuntimePlaces DefaultRuntimePlaces();

// The per-user folder: <runtimeDir>/PLENKAPP, else <sharedTmp>/PLENKAPP-<uid>.
// Another user can make that name first in the shared folder: then (and
// whenever it is not ours) <userHome>/.cache/PLENKAPP-runtime is used, which
// nobody else can take. Each is created 0700; an existing one must be a real
// folder (no symbolic link) owned by this user, its mode is tightened to 0700.
// False, with `error` set, when no place is usable.
bool PrepareRuntimeFolder(const RuntimePlaces& places, std::string& folder, std::string& error);
bool PrepareRuntimeFolder(std::string& folder, std::string& error);

}  // namespace plenk
