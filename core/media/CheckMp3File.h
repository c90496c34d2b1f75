#pragma once
#include <string>

namespace plenk {

// True only when libQelMP3Checker.so in `folder` (an absolute path, the
// install folder) says the file is one clean constant-bit-rate MP3 stream.
// The library is loaded for this check and unloaded after it; a missing
// library, export or failed call gives false.
bool CheckMp3File(const std::string& folder, const std::string& path);

}  // namespace plenk
