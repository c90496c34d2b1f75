/*
 * Prepares the home folder and the log, then loads the settings and hands them to the caller, or
 * returns null when they hold no usable home folder.
 */
#include "shell/app/logic/StartUpSettings.h"

#include "core/log/Log.h"
#include "core/settings/Folders.h"
#include "core/settings/SettingsFile.h"
#include "core/util/Utility.h"

namespace plenk {

std::unique_ptr<AgentSettings> LoadStartUpSettings()
{
    const std::string home = ResolveHomeFolder();
    if (!home.empty()) SayHomeLayoutProblems(home, EnsureHomeLayout(home));
    LoadLoggerLibrary(home);
    auto settings = std::make_unique<AgentSettings>();
    LoadAgentSettings(*settings);
    // The loaded settings carry their own home folder, so this path is checked rather than the one
    // resolved above: the log deletion below works on it.
    if (!IsResolvedHomeFolder(settings->home_folder)) {
        // The load has said what is missing.
        WriteLogError("PLENK Manager: OnInitDialog: No home folder; ending", PLENK_LOCATION("CPlenkAgentDlg"));
        return nullptr;
    }
    DeleteOldLogFiles(settings->home_folder, settings->keep_days_log);
    WriteLogInfo("PLENK Manager: OnInitDialog: Starting UP", PLENK_LOCATION("CPlenkAgentDlg"));
    return settings;
}

}  // namespace plenk
