/*
 * Keeps one connection record behind a mutex and passes whole copies in and out, so callers hold
 * no reference into it.
 */
#include "core/settings/ConnectionSettings.h"

#include <mutex>

namespace plenk {
namespace {
std::mutex g_mutex;
ConnectionSettings g_settings;
}  // namespace

ConnectionSettings GetConnectionSettings()
{
    std::lock_guard lock(g_mutex);
    return g_settings;
}

void SetConnectionSettings(const ConnectionSettings& settings)
{
    std::lock_guard lock(g_mutex);
    g_settings = settings;
}

}  // namespace plenk
