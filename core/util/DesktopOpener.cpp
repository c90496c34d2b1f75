#include "core/util/DesktopOpener.h"

#include "core/log/Log.h"
#include "core/util/PathSafety.h"
#include "platform/process/ChildProcess.h"

#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>
#include <unistd.h>

namespace plenk {
namespace {

constexpr char kUnit[] = "DesktopOpener";

// The target as the log shows it: a link may be far longer than a line.
std::string Shown(const std::string& target)
{
    constexpr std::size_t kShownBytes = 200;
    return target.size() <= kShownBytes
               ? target
               : CutUtf8(target, kShownBytes) + "... (" + std::to_string(target.size()) + " bytes)";
}

// The longest argument the system passes to a program, its closing NUL
// included (Linux: MAX_ARG_STRLEN, 32 pages); a longer one fails the start.
std::size_t LongestArgument() { return 32 * static_cast<std::size_t>(sysconf(_SC_PAGESIZE)); }

// The target as the opener's argument: never one it takes as an option.
std::optional<std::string> OpenerArgument(const std::string& target)
{
    if (target.front() != '-') return target;
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(target, error);
    if (error) {
        WriteLogError("Desktop opener: cannot open " + Shown(target) +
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
    if (argument->size() + 1 > LongestArgument()) {
        WriteLogError("Desktop opener: cannot open " + Shown(target) +
                          ": it is longer than the system passes to a program as one argument (at most " +
                          std::to_string(LongestArgument() - 1) + " bytes)",
                      PLENK_LOCATION(kUnit));
        return false;
    }
    const platform::StartedChild child = platform::StartChild({{"xdg-open", *argument}});
    if (child.pid < 0) {
        WriteLogError("Desktop opener: cannot start xdg-open for " + Shown(target) + ": " + std::strerror(child.error),
                      PLENK_LOCATION(kUnit));
        return false;
    }
    const platform::ReapedChild reaped(child.pid);
    return true;
}

}  // namespace plenk
