#pragma once
#include <string>

namespace plenk::platform {

// Folder of the running program (from /proc/self/exe), without a trailing "/".
std::string ProgramFolder();

// Folder of the shared object that holds `symbol` (dladdr): libraries find
// their plug-ins beside themselves, never through the working directory.
std::string FolderOfSymbol(const void* symbol);

}  // namespace plenk::platform
