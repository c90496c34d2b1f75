#pragma once

// Kills this process (SIGKILL) at the N-th call that changes a file:
// rename, renameat, renameat2, link, unlink, unlinkat, remove, and the close
// of a regular file that was written through write, pwrite, writev,
// ftruncate or copy_file_range. The calls are taken over by the test
// program itself (its own definitions come before the C library's), so the
// program under test keeps no hook; nothing counts until armed.
namespace plenk::test {

// Counts from now on; the `n`-th call (1 the first) kills the process before it is made. 0 disarms.
void KillAtFileCall(long n);

// The calls counted since the last KillAtFileCall.
long FileCallsCounted();

}  // namespace plenk::test
