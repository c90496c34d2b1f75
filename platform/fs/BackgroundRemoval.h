#pragma once
#include <string>

// Removing a large file (dropping its cached pages, freeing its blocks) takes
// a noticeable time on its own; a caller that only needs the file gone soon
// hands it to one background thread and goes on. A child made by fork starts
// a thread of its own for its removals; those asked before the fork stay the
// parent's.
namespace plenk::platform {

// Removes `path` on the background thread, after the removals asked before.
// The file leaves the name at once (renamed to a temporary name of the shared
// form, which the start-up sweep knows): a file that takes the name later is
// never the one removed. False (errno tells why) when the file can neither
// leave its name nor be removed at once: it stays where it is.
bool RemoveInBackground(const std::string& path);

// Waits until every removal asked for so far is done. The program's exit
// waits too, and so does the clean-up at a session's end; a delivery's
// processing does not.
void WaitForBackgroundRemovals();

// While one lives, the background thread starts no removal: the files wait
// under their hidden names (a test sees that nobody waits for them).
class BackgroundRemovalsHeld final {
public:
    BackgroundRemovalsHeld();
    ~BackgroundRemovalsHeld();
    BackgroundRemovalsHeld(const BackgroundRemovalsHeld&) = delete;
    BackgroundRemovalsHeld& operator=(const BackgroundRemovalsHeld&) = delete;
};

}  // namespace plenk::platform
