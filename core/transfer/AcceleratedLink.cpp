/*
 * Builds the two known_hosts paths for an accelerated transfer and converts its target rate to
 * bytes per second.
 */
#include "core/transfer/AcceleratedLink.h"

#include "platform/process/UserHome.h"

namespace plenk {

AcceleratedKnownHosts AcceleratedKnownHostsOf(const std::string& homeFolder)
{
    AcceleratedKnownHosts files;
    files.programFile = homeFolder + "/data/config/known_hosts";
    const std::string userHome = platform::UserHomeFolder();
    if (!userHome.empty()) files.userFile = userHome + "/.ssh/known_hosts";
    return files;
}

std::int64_t AcceleratedBytesPerSecond(int kilobitsPerSecond)
{
    // Widened before multiplying, so a large rate cannot overflow int; 8000 gives 1000000.
    return kilobitsPerSecond > 0 ? std::int64_t{kilobitsPerSecond} * 1000 / 8 : 0;
}

}  // namespace plenk
