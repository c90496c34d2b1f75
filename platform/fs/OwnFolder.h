#pragma once
#include <string>
#include <sys/types.h>

// Looks at a name before the program reads, writes or empties it, without
// opening anything there: what stands at it, and whether a folder below the
// home is the program's own or one a link leads elsewhere.
namespace plenk::platform {

// What stands at `path` where it is not a regular file (a link to one counts
// as one): its kind in words (FileKindName), or "a link to nowhere". Empty for
// a regular file and where nothing is. Found with lstat and stat alone, so
// nothing there is opened or waited on.
std::string NonRegularFileAt(const std::string& path);

// Whether the folder `below` of `home` ("data/tmp", "" for the home itself)
// is reached from the home through no link: its resolved path is the home's
// followed by `below`. A folder that is a link, that a link above it leads
// elsewhere, or that is not there, is not.
bool IsReachedWithoutLink(const std::string& home, const std::string& below);

}  // namespace plenk::platform
