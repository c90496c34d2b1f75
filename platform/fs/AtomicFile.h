#pragma once
#include <string>
#include <string_view>

namespace plenk::platform {

// Writes `bytes` to `path` so that readers only ever see the old or the new
// whole file: a temp file in the same folder, flushed to disk, then renamed
// over the target. The target's permission bits are kept (a 0600 settings
// file stays 0600). Returns false with `error` set; the old file is untouched.
bool WriteFileAtomically(const std::string& path, std::string_view bytes, std::string* error = nullptr);

// Reads a whole file; false when it cannot be opened or read.
bool ReadWholeFile(const std::string& path, std::string& bytes);

}  // namespace plenk::platform
