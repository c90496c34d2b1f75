#include "platform/optical/OpticalLibraries.h"

#include <libburn/libburn.h>
#include <mutex>

namespace plenk::platform {

using namespace burn;

namespace {
std::mutex g_mutex;
int g_starts = 0;
}  // namespace

bool StartOpticalLibraries()
{
    std::lock_guard lock(g_mutex);
    if (g_starts == 0) {
        if (burn_initialize() != 1) return false;
        // libburn's own messages stay out of the terminal; failures come back as results.
        burn_msgs_set_severities(const_cast<char*>("NEVER"), const_cast<char*>("NEVER"), const_cast<char*>(""));
    }
    ++g_starts;
    return true;
}

void StopOpticalLibraries()
{
    std::lock_guard lock(g_mutex);
    if (g_starts > 0 && --g_starts == 0) burn_finish();
}

}  // namespace plenk::platform
