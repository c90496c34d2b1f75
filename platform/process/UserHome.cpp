/*
 * Derives per-user folders: an environment variable wins, and the password database is asked for
 * the home only when HOME is unset or empty.
 */
#include "platform/process/UserHome.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace plenk::platform {

std::string UserHomeFolder()
{
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when it states no size; 16384 bytes serve then.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // A user without an entry gives success with a null `found`.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir) return {};
    return found->pw_dir;
}

std::string UserStateFolder(const std::string& program)
{
    // A relative XDG value is to be ignored, as the base directory rules say.
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state == '/')
        return std::string(state) + "/" + program;
    const std::string home = UserHomeFolder();
    // Without this test the path would start at the root.
    return home.empty() ? std::string() : home + "/.local/state/" + program;
}

}  // namespace plenk::platform
