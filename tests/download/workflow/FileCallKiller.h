#pragma once
#include <string>

// Kills this process (SIGKILL) at the N-th call that changes a file:
// rename, renameat, renameat2, link, unlink, unlinkat, remove, and the close
// of a regular file that was written through write, pwrite, writev,
// ftruncate or copy_file_range. The calls are taken over by the test
// program itself (its own definitions come before the C library's), so the
// program under test keeps no hook; nothing counts until armed.
namespace plenk::test {

// Whether the kill comes just before the call is made or just after it returned.
enum class FileCallMoment { Before, After };

// Counts from now on; the kill falls at the `n`-th call (1 the first). 0 disarms.
void KillAtFileCall(long n, FileCallMoment moment = FileCallMoment::Before);

// The calls counted since the last KillAtFileCall.
long FileCallsCounted();

// The call the kill falls at is told in `file` (appended, written straight
// to it before the kill): "<n> <call> <path> [<path>]", and after the call
// a line with what it returned. Empty: told nowhere.
void TellKilledFileCallIn(const std::string& file);

// Renames and links between a path below `folder` and one outside it fail
// with EXDEV and change nothing, as between two file systems; they are no
// file calls. Empty: none fail.
void PlaceOnAnotherFileSystem(const std::string& folder);

}  // namespace plenk::test
