/*
 * Carries one updater pass from the first status text to the hidden window, doing its visible and
 * blocking steps through the view. Run waits for the home folder's lock, clears leftovers and then
 * takes either the automatic or the installer path. The automatic path fetches the list, checks
 * it, downloads, places the files and relaunches the agent; its failures end in a question, after
 * which the agent is relaunched as well. Both paths call ReadServerConfig first, because the
 * connection, the folders and the relaunch depend on the m_homeDir it sets.
 */
#include "updater/logic/AutoUpdateRun.h"

#include "core/settings/AgentSettings.h"
#include "core/settings/Folders.h"
#include "core/util/UpdaterHandOver.h"
#include "core/webservices/WebServices.h"
#include "platform/fs/TempSweeps.h"
#include "platform/process/ProgramFolder.h"
#include "platform/process/Spawn.h"
#include "updater/logic/InstallerDownload.h"
#include "updater/logic/UpdateLocations.h"
#include "updater/logic/UpdatePlacement.h"

#include <cstring>
#include <unistd.h>

namespace plenk {

AutoUpdateRun::AutoUpdateRun(UpdaterArguments arguments, AutoUpdateView& view, UpdateLog log)
    : m_arguments(std::move(arguments)), m_view(view), m_log(std::move(log))
{
}

void AutoUpdateRun::Run()
{
    WriteLog("TEST LOG DATA");
    m_view.ShowWindow(true);
    m_view.SetStatusText(kShuttingDown);
    m_view.Pause(1500);
    // Without a mode the pass just shows its text, for 1500 + 3000 = 4500 ms in all, and neither
    // takes the lock nor touches a file.
    if (m_arguments.mode == UpdaterRunMode::None) {
        m_view.SetStatusText(kShuttingDown);
        m_view.Pause(3000);
    } else {
        // The wait has to come before the sweep: a PLENKAPP still running could be writing the
        // very temporary files that RemoveLeftovers deletes.
        WaitForAgentExit();
        RemoveLeftovers();
        if (m_arguments.mode == UpdaterRunMode::Automatic)
            RunAutoUpdate();
        else
            RunInstaller();
    }
    m_view.ShowWindow(false);
}

void AutoUpdateRun::WaitForAgentExit()
{
    const std::string home = ResolveHomeFolder();
    if (home.empty()) return;
    // The lock is built inside the member so that it outlives this method. Taking it can last as
    // long as PLENKAPP runs, hence RunBlocking, which also makes the reference to the local home
    // valid.
    m_view.RunBlocking([this, &home] { m_homeLock.emplace(HomeInUseLockPath(home)); });
    if (!m_homeLock->locked())
        WriteLog("PLENK Updater App: The home folder's lock cannot be taken: " + m_homeLock->problem());
}

void AutoUpdateRun::RemoveLeftovers() const
{
    // Once PLENKAPP has ended no writer of ours is at work below data/tmp.
    const std::string home = ResolveHomeFolder();
    if (home.empty()) return;
    const int removed =
        platform::RemoveTempLeftovers(home + "/data/tmp", [this](const std::string& path, const std::string& why, int error) {
            if (error == 0)
                WriteLog("PLENK Updater App: Removed the temporary file " + path + ": " + why);
            else
                WriteLog("PLENK Updater App: Unable to remove the temporary file " + path + " (" + why +
                         "): " + std::strerror(error) + "; it stays");
        });
    if (removed > 0)
        WriteLog("PLENK Updater App: Removed " + std::to_string(removed) + " temporary file(s) of an interrupted run");
}

// Sets m_homeDir whether or not the reading succeeded, since the callers go on to build paths and
// start programs from it.
bool AutoUpdateRun::ReadServerConfig()
{
    const bool read = m_config.ReadServerConfig([this](const std::string& text) { m_view.ShowError(text); });
    m_homeDir = m_config.HomeDir();
    // Without a stored install folder the updater's own folder is the install.
    if (m_homeDir.empty()) m_homeDir = platform::ProgramFolder();
    return read;
}

UpdateConnection AutoUpdateRun::Connection(const std::string& agentText) const
{
    return {m_homeDir, agentText, m_config.Settings(), {}};
}

void AutoUpdateRun::RunAutoUpdate()
{
    ReadServerConfig();
    int answer = 0;
    std::string reply;
    // Both results are locals filled through references, which holds because RunBlocking returns
    // after the work has ended.
    m_view.RunBlocking([&] { answer = m_config.GetAgentUpdateDictionary(m_arguments.agentToken, reply); });
    if (answer != 1) {
        WriteLog("PLENK Updater App: The update list could not be fetched");
        return AskFailureQuestion();
    }
    UpdateDictionary dictionary;
    const bool readable = ParseUpdateDictionary(reply, dictionary);
    if (!readable) WriteLog("PLENK Updater App: The update list could not be read");
    // An unreadable list is logged but otherwise treated like an empty one: the user is not asked
    // anything and the agent is started again.
    if (!readable || dictionary.Files.empty()) {
        // Nothing to update: PLENKAPP goes on as it was.
        RelaunchAgent();
        return Closing();
    }
    // A list that cannot be placed fails before anything is fetched.
    if (const std::string refusal = UpdateListRefusal(m_homeDir, dictionary); !refusal.empty()) {
        WriteLog("PLENK Updater App: The update list is refused: " + refusal);
        return AskFailureQuestion();
    }
    const UpdateConnection connection = Connection(m_arguments.agentToken);
    // The main window makes way for the download window and has to return before the status texts
    // below, which would otherwise go unseen.
    m_view.ShowWindow(false);
    std::string failure;
    const int downloaded = m_view.RunDownloadWindow(dictionary, connection, failure);
    m_view.ShowWindow(true);
    if (downloaded != 2) {
        WriteLog("PLENK Updater App: Not every update file arrived" + (failure.empty() ? "" : " (" + failure + ")") +
                 "; nothing was placed");
        return AskFailureQuestion(failure);
    }

    m_view.SetStatusText(kUpdating);
    WriteLog("PLENK Updater App: Starting to update Files");
    // Built from the same home folder and UpdateDirectory as the download window's UpdateFolder,
    // so the placement looks where the files were put.
    const std::string updateFolder = UpdateFolderPath(m_homeDir, dictionary.UpdateDirectory);
    UpdatePlacement placement(m_homeDir, updateFolder, [this](const std::string& line) { WriteLog(line); });
    // The placement reports through the log callback and returns just a bool, so the question is
    // asked here without a cause.
    if (!placement.Place(dictionary.Files)) return AskFailureQuestion();

    rmdir(updateFolder.c_str());  // goes only when empty
    WriteLog("PLENK Updater App: Update Complete!");
    m_view.SetStatusText(kComplete);
    m_view.Pause(2000);
    WriteLog("PLENK Updater App: Restarting the APP");
    m_view.SetStatusText(kLaunching);
    m_view.Pause(2000);
    RelaunchAgent();
    Closing();
}

// Common end of the failed automatic paths. With the cause "the server answered 404" the question
// opens with "The update failed: the server answered 404." and a blank line; without a cause it is
// the plain question.
void AutoUpdateRun::AskFailureQuestion(const std::string& cause)
{
    m_view.ShowWindow(false);
    // A known cause leads the question, so the user sees why without the log.
    const std::string question =
        cause.empty() ? std::string(kFailureQuestion) : "The update failed: " + cause + ".\n\n" + kFailureQuestion;
    if (m_view.AskQuestion(question)) OpenLaunchPage();
    // Either way PLENKAPP comes back, so that its own update checks go on.
    RelaunchAgent();
    Closing();
}

void AutoUpdateRun::Closing()
{
    // Shown again because AskFailureQuestion hides the window before asking; after a run without
    // failure this changes nothing.
    m_view.ShowWindow(true);
    m_view.SetStatusText(kClosing);
    m_view.Pause(1500);
}

void AutoUpdateRun::RunInstaller()
{
    // The installer download places nothing in the home folder: a PLENKAPP
    // started meanwhile need not wait for it.
    m_homeLock.reset();
    ReadServerConfig();
    const std::string folder = MakePrivateInstallerFolder();
    if (folder.empty()) {
        m_view.SetStatusText(kNoTempFolder);
        m_view.Pause(1500);
        m_view.SetStatusText(kClosingDown);
        return;
    }
    const std::string installer = folder + "/" + kInstallerFileName;
    // This connection carries a fixed text where the automatic update passes the agent token.
    if (!m_view.DownloadInstaller(Connection("installerDownloadGuid"), installer)) {
        WriteLog("PLENK Updater App: The installer could not be fetched");
        // rmdir removes an empty folder and nothing else, so a file left inside would keep the
        // folder in place.
        rmdir(folder.c_str());
        return;
    }
    // An argument vector: the installer alone, no shell between.
    if (!platform::SpawnDetached({installer})) WriteLog("PLENK Updater App: The installer could not be started");
}

void AutoUpdateRun::RelaunchAgent() const
{
    // The program in the install folder comes first; if it is missing or not executable, the one
    // beside the updater is started instead. m_homeDir must have been set by ReadServerConfig
    // before this.
    std::string program = m_homeDir + "/" + kAgentProgram;
    if (access(program.c_str(), X_OK) != 0) program = platform::ProgramFolder() + "/" + kAgentProgram;
    if (!platform::SpawnDetached({program})) WriteLog("PLENK Updater App: Could not start " + program);
}

int AutoUpdateRun::OpenLaunchPage() const
{
    // The launch page over the configured scheme, handed to the browser as one argument.
    AgentSettings page;
    // Just the scheme, host, port and token are filled in; the other fields keep their defaults.
    // The server values come from m_config, so the configuration has to be read first.
    page.protocol = IsHttps(m_config.Settings()) ? "https" : "http";
    page.host = m_config.Settings().host;
    page.port = m_config.Settings().port;
    page.agent_token = m_arguments.agentToken;
    OpenPlenkWebBrowser(0, page, -1, "", -1);
    return 1;
}

}  // namespace plenk
