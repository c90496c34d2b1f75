#pragma once
#include <string>

namespace plenk::platform {

// Folder of the running program (from /proc/self/exe), without a trailing "/".
std::string ProgramFolder();

// Folder of the shared object that holds `symbol` (dladdr): libraries find
// their plug-ins beside themselves, never through the working directory.
std::string FolderOfSymbol(const void* symbol);

// The settings file to read: a user's copy `userFile` (in the home folder)
// wins; else the file of the same name shipped in `shippedFolder` (beside the
// programs, or a library). When neither exists, `userFile`, for the log line.
std::string UserOrShippedFile(const std::string& userFile, const std::string& shippedFolder);

}  // namespace plenk::platform
