#pragma once
#include <string>
#include <system_error>

// Text from the service (file names, ids, titles) becomes parts of local paths.
// These keep every such part a plain name inside the folder it is meant for.
namespace plenk {

// One path component made safe: "/", "\" and control characters become "_",
// "." and ".." become "_", and the name is cut to 255 bytes (on a UTF-8
// character boundary, keeping an extension of up to 16 bytes).
std::string SanitizePathComponent(const std::string& name);

// At most `limit` bytes of `text`, never splitting a UTF-8 character.
std::string CutUtf8(const std::string& text, std::size_t limit);

// True when `path`, resolved lexically (".." and "." folded, symlinks of the
// existing part followed), lies inside `folder`.
bool IsPathInside(const std::string& folder, const std::string& path);

// The same; `unresolved` tells why `folder` or `path` could not be resolved
// (a link loop on the way, a folder that cannot be searched): such a path
// lies neither inside nor outside.
bool IsPathInside(const std::string& folder, const std::string& path, std::error_code& unresolved);

}  // namespace plenk
