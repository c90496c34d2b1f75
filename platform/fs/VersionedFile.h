#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <sys/types.h>

// A small file rewritten at every step of some work, where each version must
// survive a power loss once written, and cheaply: a whole-file rewrite by
// rename costs a sync of the file and one of its folder every time.
//
// Instead the versions are appended to the one file, each framed with its
// length and checksum, and made durable by a single data sync. The file is
// created (and its folder synced) once; later versions never rename, so the
// folder needs no further sync. A reader takes the last whole version: a
// version torn by a crash fails its checksum, and the one before it stands;
// a version damaged on disk later, with whole ones after it, is passed over.
// Once the file grows past a bound, the next version replaces it whole.
namespace plenk::platform {

// Writes `bytes` as the file's newest version; creates the file with `mode`
// when it is not there. False, with `error` set, when nothing new could be
// made durable: the versions before stand.
bool WriteVersion(const std::string& path, std::string_view bytes, std::string* error = nullptr,
                  mode_t mode = 0600);

// The newest whole version of `path`. A file written whole in one piece
// (not in versions) is read as its one version. False when the file cannot
// be read or holds no whole version.
bool ReadLatestVersion(const std::string& path, std::string& bytes, std::string* error = nullptr);

// Past this size the next version replaces the file whole.
inline constexpr std::size_t kVersionedFileCompactBytes = 64 * 1024;

}  // namespace plenk::platform
