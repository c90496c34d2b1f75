/*
 * Hands the target to xdg-open as a detached child, without waiting for it.
 */
#include "platform/process/DesktopOpener.h"

#include "platform/process/Spawn.h"

namespace plenk::platform {

bool OpenWithDesktop(const std::string& target)
{
    if (target.empty()) return false;
    return SpawnDetached({"xdg-open", target});
}

}  // namespace plenk::platform
