#pragma once
#include <string>

// Why the marked copy cannot be written at `path`, or empty when it can as
// far as can be told before writing: the path names a file (not empty, not
// ending in "/"), it is missing or a regular file (the copy is renamed over
// it, which would replace a link, a FIFO, a device or a folder), and its
// folder exists and takes new files (not read-only, not on a read-only file
// system). The reason names the path it is about.
std::string OutputPathProblem(const std::string& path);

// Why writing `path` failed once the job had begun: the problem above when
// there is one now, else a folder whose file system has fewer free bytes
// than `neededBytes` (0: not asked); empty when neither tells.
std::string OutputWriteProblem(const std::string& path, long long neededBytes);
