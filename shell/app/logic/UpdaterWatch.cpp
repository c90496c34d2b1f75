#include "shell/app/logic/UpdaterWatch.h"

#include "core/log/Log.h"
#include "core/settings/Folders.h"
#include "core/util/Utility.h"
#include "download/processing/HandedDeliveries.h"
#include "platform/fs/BackgroundRemoval.h"
#include "platform/fs/FolderEntries.h"
#include "platform/fs/OwnFolder.h"

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace plenk {

namespace {

// Moves a staged updater into place; true when it was moved.
bool TakeStagedUpdater(const std::string& homeFolder)
{
    const std::string delivered = StagedUpdaterPath(homeFolder);
    if (access(delivered.c_str(), F_OK) != 0) return false;
    if (!IsStagedUpdaterWhole(homeFolder)) {
        WriteLogError("PLENK Manager: DLGAgent: Removed a new updater that no completed update staged whole",
                      PLENK_LOCATION("UpdaterWatch"));
        DiscardStagedUpdater(homeFolder);
        return false;
    }
    const std::string target = homeFolder + "/" + kUpdaterProgram;
    const bool moved = MoveFileWithPathLimit(delivered, target);
    // The delivered file must stay runnable wherever it came from.
    if (moved)
        chmod(target.c_str(), 0755);
    else
        WriteLogError("PLENK Manager: DLGAgent: Could not move the new updater into place",
                      PLENK_LOCATION("UpdaterWatch"));
    DiscardStagedUpdater(homeFolder);
    return moved;
}

// The download folders that unfinished updates left in data/tmp (each named
// by its update list); the program's own folders there stay. Where a link
// leads data/tmp elsewhere, its folders may be anybody's: all stay, said.
void RemoveUpdateFolders(const std::string& homeFolder)
{
    const std::string temporary = homeFolder + "/data/tmp/";
    const bool own = platform::IsReachedWithoutLink(homeFolder, "data/tmp");
    std::string kept;
    for (const std::string& name : platform::FolderEntryNames(temporary)) {
        if (name == "copy" || name == "upload" || name == "rollback") continue;
        struct stat st {};
        if (lstat((temporary + name).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
        if (!own) {
            kept += (kept.empty() ? "" : ", ") + name;
            continue;
        }
        std::error_code error;
        std::filesystem::remove_all(temporary + name, error);
        WriteLogInfo("PLENK Manager: DLGAgent: Removed the folder " + name + " that an unfinished update left" +
                         (error ? " in part: " + error.message() : std::string()),
                     PLENK_LOCATION("UpdaterWatch"));
    }
    if (!kept.empty())
        WriteLogInfo("PLENK Manager: DLGAgent: Kept the folders " + kept + " in " + temporary +
                         ": a link leads there from the home folder, so no folder there is taken for an update's",
                     PLENK_LOCATION("UpdaterWatch"));
}

}  // namespace

bool CleanUpHomeAtStartUp(const std::string& homeFolder, std::optional<platform::FileLock>& lock,
                          std::chrono::milliseconds pause, std::chrono::milliseconds limit)
{
    if (!IsResolvedHomeFolder(homeFolder)) return CleanUpHomeTempFolders(homeFolder);
    lock.emplace(HomeInUseLockPath(homeFolder), pause, limit);
    if (!lock->problem().empty()) {
        // As with an updater that holds it: it may be placing files meanwhile.
        WriteLogError("PLENK Manager: DLGAgent: The home folder's lock cannot be taken: " + lock->problem() +
                          "; the temporary files are left for the next start",
                      PLENK_LOCATION("UpdaterWatch"));
        return false;
    }
    if (lock->heldElsewhere()) {
        // A hung updater must not hold the program's start: its files stay for a later start.
        WriteLogError("PLENK Manager: DLGAgent: The updater still runs; its files are left for the next start",
                      PLENK_LOCATION("UpdaterWatch"));
        return false;
    }
    return CleanUpHomeTempFolders(homeFolder);
}

bool CleanUpHomeTempFolders(const std::string& homeFolder)
{
    if (!IsResolvedHomeFolder(homeFolder)) {
        // Without a home every folder below would be one of the root's.
        WriteLogError("PLENK Manager: DLGAgent: No home folder; no temporary folder cleaned up",
                      PLENK_LOCATION("UpdaterWatch"));
        return false;
    }
    // Downloads dropped in the background after their processing are gone
    // before the session ends: nothing of them is left for the next start.
    platform::WaitForBackgroundRemovals();
    const bool moved = TakeStagedUpdater(homeFolder);
    // The files of deliveries still to be processed stay for it.
    const std::vector<std::string> kept = HandedDeliveryFiles(homeFolder);
    for (const char* folder : {"data/tmp/", "data/tmp/copy/", "data/tmp/upload/", "data/tmp/upload/chunk/"})
        DeleteFolderFiles(homeFolder, folder, kept);
    RemoveUpdateFolders(homeFolder);
    WriteLogInfo("PLENK Manager: DLGAgent: Cleaned Up Tmp Directories", PLENK_LOCATION("UpdaterWatch"));
    return moved;
}

}  // namespace plenk
