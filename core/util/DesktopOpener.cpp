#include "core/util/DesktopOpener.h"

#include "core/log/Log.h"
#include "platform/process/Spawn.h"

#include <filesystem>
#include <optional>
#include <system_error>

namespace plenk {
namespace {

constexpr char kUnit[] = "DesktopOpener";

// The target as the opener's argument: never one it takes as an option.
std::optional<std::string> OpenerArgument(const std::string& target)
{
    if (target.front() != '-') return target;
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(target, error);
    if (error) {
        WriteLogError("Desktop opener: cannot open " + target +
                          ": it would be taken as an option, and the current folder to name it from cannot be "
                          "read: " +
                          error.message(),
                      PLENK_LOCATION(kUnit));
        return std::nullopt;
    }
    return absolute.native();
}

}  // namespace

bool OpenWithDesktop(const std::string& target)
{
    if (target.empty()) return false;
    const std::optional<std::string> argument = OpenerArgument(target);
    if (!argument) return false;
    return platform::SpawnDetached({"xdg-open", *argument});
}

}  // namespace plenk
