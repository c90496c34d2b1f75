#pragma once
#include <string>
#include <string_view>

namespace plenk::platform {

// Temporary files of writers that finish with a rename: created beside the
// target, mode 0600, under a hidden name no user gives a file:
//   ".<name>.plenk-tmp.<random>"        copies (CreateTempBeside, RenameToTempBeside)
//   ".<name>.plenk-tmp.<pid>.<random>"  whole-file writes (CreateWriterTempBeside)
// <name> is the target's name, cut so that the whole fits in 255 bytes; the
// writes name their process so that a sweep tells a running writer's file.
// A killed writer leaves nothing readable by others, and nothing a sweep
// cannot recognise (TempSweeps.h).

// Creates the temporary file for `target` (same folder, so the rename is
// atomic); the open descriptor (close-on-exec) and its path, or -1 with errno set.
int CreateTempBeside(const std::string& target, std::string& tempPath);

// As CreateTempBeside, in the form that names this process as its writer.
int CreateWriterTempBeside(const std::string& target, std::string& tempPath);

// Moves the file at `from` to a fresh temporary name beside `target` (the
// copies' form) by a rename that never replaces an entry; a taken name is
// skipped for another. No placeholder is made first: a rename over a file
// makes some file systems write the moved file's pending data before it
// returns. The new path, or false with errno set.
bool RenameToTempBeside(const std::string& from, const std::string& target, std::string& tempPath);

// What a file's name tells of it as a temporary file of the program's.
enum class TempForm {
    None,        // nobody's temporary file
    Copy,        // ".<name>.plenk-tmp.<random>"
    Writer,      // ".<name>.plenk-tmp.<pid>.<random>"
    OlderWriter  // "<name>.tmp.<pid>.<random>" or "<name>.tmp.<random>", as older versions wrote them
};
struct TempName {
    TempForm form = TempForm::None;
    long writer = 0;   // the writing process the name tells, 0 for none
    std::string stem;  // the target's name as the temporary file's name carries it (cut where it would not fit)
};

// The one reading of a name as a temporary file of the program's. With
// `targetName`, only a temporary file of that target counts, and the older
// writers' form is read too (it can only be told beside its target, and a
// user may give a file such a name: no sweep removes one, TempSweeps.h).
TempName TempNameOf(std::string_view name, std::string_view targetName = {});

// True for a name in a form the program's temporary files take now.
bool IsTempLeftoverName(const std::string& name);

}  // namespace plenk::platform
