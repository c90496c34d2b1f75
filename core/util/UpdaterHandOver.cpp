/*
 * Keeps the paths and the proof of an updater left for the next start. RecordStagedUpdater notes a
 * size, IsStagedUpdaterWhole compares it with the file on disk, and DiscardStagedUpdater clears
 * both. Every path derives from the home folder, so both programs must pass the same one.
 */
#include "core/util/UpdaterHandOver.h"

#include "platform/fs/AtomicFile.h"

#include <sys/stat.h>
#include <unistd.h>

namespace plenk {

std::string StagedUpdaterPath(const std::string& homeFolder) { return homeFolder + "/data/tmp/" + kUpdaterProgram; }

std::string StagedUpdaterRecordPath(const std::string& homeFolder) { return StagedUpdaterPath(homeFolder) + ".staged"; }

std::string HomeInUseLockPath(const std::string& homeFolder) { return homeFolder + "/." + kAgentProgram + ".lock"; }

bool RecordStagedUpdater(const std::string& homeFolder, std::int64_t size)
{
    return platform::WriteFileAtomically(StagedUpdaterRecordPath(homeFolder), std::to_string(size) + "\n", nullptr, 0600);
}

bool IsStagedUpdaterWhole(const std::string& homeFolder)
{
    std::string text;
    struct stat st {};
    if (!platform::ReadRegularFile(StagedUpdaterRecordPath(homeFolder), 64, text) ||
        lstat(StagedUpdaterPath(homeFolder).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    // Compared as text after the digit check, so "007" does not match a size of 7 and an overlong
    // number cannot overflow.
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos &&
           text == std::to_string(static_cast<std::int64_t>(st.st_size));
}

void DiscardStagedUpdater(const std::string& homeFolder)
{
    unlink(StagedUpdaterPath(homeFolder).c_str());
    unlink(StagedUpdaterRecordPath(homeFolder).c_str());
}

}  // namespace plenk
