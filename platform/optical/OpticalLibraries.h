#pragma once
// libburn's start and finish, counted: every drive job starts the libraries
// and stops them at its end, and the last stop finishes libburn.
namespace plenk::platform {

bool StartOpticalLibraries();
void StopOpticalLibraries();

}  // namespace plenk::platform
