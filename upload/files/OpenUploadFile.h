#pragma once
#include <string>

namespace plenk {

// Opens a listed file with the desktop's program for it (xdg-open, the path
// as its one argument, no shell). Nothing for an empty path; a file that is
// gone is only logged. True when the opener started.
bool OpenUploadFile(const std::string& path);

}  // namespace plenk
