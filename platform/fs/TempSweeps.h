#pragma once
#include <chrono>
#include <functional>
#include <string>

// The sweeps that remove what killed writers left: the program's temporary
// files (TempFile.h), by their names and writers alone. A file is taken only
// when TempNameOf reads its name as one of the program's forms, it is a
// regular file (a link is never followed) and it belongs to this user; any
// other name beside a target stays, whatever it looks like, and so does every
// file named in an older version's form. Each removal, and each file of ours
// that could not be removed, is told to `notice` (the path, why it was to go,
// and 0 or why it stays), for the caller's log.
namespace plenk::platform {

// `error`: 0 when the file was removed, else the system's reason it stays.
using TempRemovalNotice = std::function<void(const std::string& path, const std::string& why, int error)>;
// Told of a file that a sweep leaves although its name looks like a temporary file's.
using TempKeptNotice = std::function<void(const std::string& path, const std::string& why)>;

// Removes the whole-file writes' temporary files of `path` whose writer
// process is gone or that are older than `age`; a running writer's stays.
// How many were removed.
int RemoveStaleTempFiles(const std::string& path, const TempRemovalNotice& notice,
                         std::chrono::seconds age = std::chrono::minutes(5));

// Removes only the whole-file writes' temporary files of `path` whose writer
// process is gone, however young; how many were.
int RemoveTempFilesOfGoneWriters(const std::string& path, const TempRemovalNotice& notice);

// Removes the copies' temporary files of `target`. Their names tell no
// writer: only where none of `target` can be under way. How many were removed.
int RemoveTempFilesBeside(const std::string& target, const TempRemovalNotice& notice);

// Tells `kept` of each regular file of this user beside `path` named as older
// versions named the temporary files of their whole-file writes
// ("<path>.tmp.<pid>.XXXXXX", "<path>.tmp.XXXXXX"), and removes none: a
// user gives files such names too ("<path>.tmp.backup"), and neither their
// bytes nor a record tell the program's own from the user's. No sweep
// removes a file of that form.
void TellOlderFormTempFiles(const std::string& path, const TempKeptNotice& kept);

// Removes the temporary files left in `folder` and in its subfolders down to
// `depth` levels (links are not followed): the copies' files, and the
// whole-file writes' files whose writer is gone. How many were removed.
int RemoveTempLeftovers(const std::string& folder, const TempRemovalNotice& notice, int depth = 2);

}  // namespace plenk::platform
