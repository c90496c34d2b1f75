/*
 * Finds or makes the folder for this user's runtime files and leaves it open to its owner only.
 * PrepareRuntimeFolder puts each candidate through MakePrivateFolder, whose checks look at what
 * stands there after mkdir, whoever made it. A refused shared place is logged and the home folder
 * tried next; a refused runtimeDir ends the search.
 */
#include "core/util/RuntimeFolder.h"

#include "core/log/Log.h"
#include "platform/process/UserHome.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace plenk {

namespace {

bool MakePrivateFolder(const std::string& folder, std::string& error)
{
    // EEXIST is no failure: a folder left by an earlier run is used again once it passes the
    // checks below.
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        error = "cannot create " + folder + ": " + std::strerror(errno);
        return false;
    }
    // Never put our socket into a folder we do not own, nor follow a link.
    struct stat st {};
    if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        error = folder + " is not a folder";
        return false;
    }
    if (st.st_uid != getuid()) {
        error = folder + " belongs to another user";
        return false;
    }
    // The mask takes in setuid, setgid and sticky, so 02700 is reset as well.
    if ((st.st_mode & 07777) != 0700 && chmod(folder.c_str(), 0700) != 0) {
        error = "cannot restrict " + folder + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace

RuntimePlaces DefaultRuntimePlaces()
{
    RuntimePlaces places;
    // A variable that is set but empty counts as unset.
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) places.runtimeDir = runtime;
    places.userHome = platform::UserHomeFolder();
    return places;
}

bool PrepareRuntimeFolder(const RuntimePlaces& places, std::string& folder, std::string& error)
{
    if (!places.runtimeDir.empty()) {
        folder = places.runtimeDir + "/PLENKAPP";
        return MakePrivateFolder(folder, error);
    }
    folder = places.sharedTmp + "/PLENKAPP-" + std::to_string(getuid());
    std::string sharedError;
    if (MakePrivateFolder(folder, sharedError)) return true;
    WriteLogError("PLENK Manager: " + sharedError + "; using a folder in the home folder instead",
                  PLENK_LOCATION("RuntimeFolder"));
    if (places.userHome.empty()) {
        error = sharedError + ", and there is no home folder to use instead";
        return false;
    }
    const std::string cache = places.userHome + "/.cache";
    // mkdir makes one level at a time, so .cache has to exist before the folder inside it.
    if (mkdir(cache.c_str(), 0700) != 0 && errno != EEXIST) {
        error = sharedError + ", and " + cache + " cannot be created: " + std::strerror(errno);
        return false;
    }
    folder = cache + "/PLENKAPP-runtime";
    std::string homeError;
    if (MakePrivateFolder(folder, homeError)) return true;
    // Both reasons are given, since both places were tried.
    error = sharedError + ", and " + homeError;
    return false;
}

bool PrepareRuntimeFolder(std::string& folder, std::string& error)
{
    return PrepareRuntimeFolder(DefaultRuntimePlaces(), folder, error);
}

}  // namespace plenk
