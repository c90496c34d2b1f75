#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace plenk::platform {

// Writes `bytes` to `path` so that readers only ever see the old or the new
// whole file: a temp file in the same folder, flushed to disk, then renamed
// over the target. The new file gets `mode` when given, else the target's
// permission bits (0644 for a new file). The temp file stays 0600 until it is
// complete; its name is the writers' (CreateWriterTempBeside, TempFile.h),
// which the sweeps of TempSweeps.h know. Returns false with `error` set; the
// old file is untouched.
bool WriteFileAtomically(const std::string& path, std::string_view bytes, std::string* error = nullptr,
                         std::optional<mode_t> mode = std::nullopt);

// Files that the programs read whole (settings, presets, delivery XML,
// post-processing configuration, playlists, cover pictures) are far smaller.
inline constexpr std::size_t kMaxWholeFileBytes = 256u * 1024 * 1024;

// Reads a whole regular file of at most `maxBytes` (ReadRegularFile): a
// FIFO, a device or a larger file is refused at once rather than read.
bool ReadWholeFile(const std::string& path, std::string& bytes, std::string* error = nullptr,
                   std::size_t maxBytes = kMaxWholeFileBytes);

// Reads a whole regular file of at most `maxBytes`; false, with `error` set,
// for anything else (a FIFO, a device, a folder, a larger file), without
// blocking on it.
bool ReadRegularFile(const std::string& path, std::size_t maxBytes, std::string& bytes, std::string* error = nullptr);

}  // namespace plenk::platform
