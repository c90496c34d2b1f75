#pragma once
#include <string>

// Removing a large file (dropping its cached pages, freeing its blocks) takes
// a noticeable time on its own; a caller that only needs the file gone soon
// hands it to one background thread and goes on.
namespace plenk::platform {

// Removes `path` on the background thread, after the removals asked before.
// Only the file that `path` names now is removed: when the name has been
// taken by another file meanwhile, that file stays.
void RemoveInBackground(const std::string& path);

// Waits until every removal asked for so far is done. The program's exit waits too.
void WaitForBackgroundRemovals();

}  // namespace plenk::platform
