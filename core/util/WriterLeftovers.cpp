/*
 * Clears out the temporary files an interrupted run left behind, and builds the callbacks through
 * which such sweeps write to the log. RemoveWriterLeftovers gathers the folders from the settings
 * and its caller, hands each to platform::RemoveTempLeftovers with a notice from LogTempRemovals,
 * and adds up the returned counts. The notice tells success from failure by its error number
 * alone.
 */
#include "core/util/WriterLeftovers.h"

#include "core/log/Log.h"
#include "core/settings/AgentSettings.h"
#include "core/settings/Folders.h"
#include "core/util/StaysSaid.h"
#include "core/util/Utility.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace plenk {

platform::TempRemovalNotice LogTempRemovals(const std::string& prefix, const char* unit)
{
    // The prefix is copied into the callback but `unit` only as a pointer, so its text must live
    // as long as the notice; a string literal does.
    return [prefix, unit](const std::string& path, const std::string& why, int error) {
        if (error == 0)
            WriteLogInfo(prefix + "Removed the temporary file " + path + ": " + why, PLENK_LOCATION(unit));
        else if (FirstSayingThatItStays(path))
            WriteLogError(prefix + "Unable to remove the temporary file " + path + " (" + why +
                              "): " + std::strerror(error) + "; it stays",
                          PLENK_LOCATION(unit));
    };
}

platform::TempKeptNotice LogTempsLeftInPlace(const std::string& prefix, const char* unit)
{
    return [prefix, unit](const std::string& path, const std::string& why) {
        WriteLogInfo(prefix + "Left " + path + " in place: " + why, PLENK_LOCATION(unit));
    };
}

int RemoveWriterLeftovers(const AgentSettings& settings, const std::vector<std::string>& targetFolders)
{
    // No sweep at all before the home folder is known.
    if (!IsResolvedHomeFolder(settings.home_folder)) return 0;
    std::vector<std::string> folders = {settings.home_folder + "/data/tmp", settings.home_folder + "/data/download",
                                        settings.audio_download_folder, settings.video_download_folder};
    folders.insert(folders.end(), targetFolders.begin(), targetFolders.end());
    // std::unique drops only neighbouring equals, hence the sort: one folder set for both audio
    // and video is swept once. Texts are compared, so "/a" and "/a/" stay two entries.
    std::sort(folders.begin(), folders.end());
    folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
    int removed = 0;
    const platform::TempRemovalNotice notice = LogTempRemovals("PLENK Manager: ", "WriterLeftovers");
    // Never a relative folder: it would be wherever the program was started.
    for (const std::string& folder : folders)
        if (!folder.empty() && folder.front() == '/') removed += platform::RemoveTempLeftovers(folder, notice);
    if (removed > 0)
        WriteLogInfo(
            "PLENK Manager: removed " + std::to_string(removed) + " temporary file(s) left by an interrupted run",
            PLENK_LOCATION("WriterLeftovers"));
    return removed;
}

}  // namespace plenk
