#pragma once
// Whether the marked copy of a watermark job can be written at its output
// path, and why it could not be, in words for the tool's user and the
// program's log.
#include <string>

// Why the marked copy cannot be written at `path`, or empty when it can as
// far as can be told before writing: the path names a file (not empty, not
// ending in "/"), it is missing or a regular file (the copy is renamed over
// it, which would replace a link, a FIFO, a device or a folder), and its
// folder exists and takes new files (not read-only, not on a read-only file
// system). The reason names the path it is about.
std::string OutputPathProblem(const std::string& path);

// Why creating or writing the output at `path` failed with the system error
// `error` (errno), naming the path: the problem above when there is one now
// (its folder went away), else the error's reason. A full file system names
// its folder and says whether it ran out of inodes or of space, with the
// bytes free and, where fewer, the `neededBytes` of the copy (0: unknown).
std::string OutputFailureText(const std::string& path, int error, long long neededBytes);

// The same for the marked copy of `input` (which needs about the input's size).
std::string MarkedCopyFailureText(const std::string& input, const std::string& output, int error);
