#pragma once
#include "core/util/UpdaterHandOver.h"
#include "platform/fs/FileLock.h"
#include "updater/logic/HttpGetToFile.h"
#include "updater/logic/ServerConfig.h"
#include "updater/logic/UpdateDictionary.h"
#include "updater/logic/UpdateLog.h"
#include "updater/logic/UpdaterArguments.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace plenk {

// What the run needs of its window (a test gives its own).
class AutoUpdateView {
public:
    virtual ~AutoUpdateView() = default;
    virtual void SetStatusText(const std::string& text) = 0;
    virtual void Pause(int milliseconds) = 0;  // the window keeps painting
    virtual void ShowWindow(bool visible) = 0;
    // Runs a long wait or a network step off the window's thread and returns once it ended.
    virtual void RunBlocking(const std::function<void()>& work) = 0;
    virtual void ShowError(const std::string& text) = 0;
    // The download window, modal: 2 when every file arrived whole; else
    // `failure` says why the first file that did not arrive failed.
    virtual int RunDownloadWindow(const UpdateDictionary& dictionary, const UpdateConnection& connection,
                                  std::string& failure) = 0;
    // The failure question: true for YES.
    virtual bool AskQuestion(const std::string& text) = 0;
    // The full installer into `path`; true when it arrived (and verified).
    virtual bool DownloadInstaller(const UpdateConnection& connection, const std::string& path) = 0;
};

// One pass of PLENKAPPUpdate: the status texts and pauses, the wait for the
// PLENKAPP of its home folder, then the automatic update (dictionary, download, placing
// all files or none, restart of PLENKAPP) or the installer run.
class AutoUpdateRun final {
public:
    static constexpr const char* kShuttingDown = "Please Wait, Shutting down PLENK Manager...";
    static constexpr const char* kUpdating = "Please Wait, Updating current PLENK Manager...";
    static constexpr const char* kComplete = "PLENK Manager Update is Complete";
    static constexpr const char* kLaunching = "Please Wait, Launching updated PLENK Manager...";
    static constexpr const char* kClosing = "Please Wait, Closing PLENKAutoUpdater...";
    static constexpr const char* kNoTempFolder = "Failed to locate local folder.";
    static constexpr const char* kClosingDown = "Closing down PLENK Manager Updater.";
    static constexpr const char* kFailureQuestion = kUpdateFailedQuestion;

    AutoUpdateRun(UpdaterArguments arguments, AutoUpdateView& view, UpdateLog log = UpdateLog());

    // The whole pass; the window closes after it.
    void Run();

    // The pieces of the pass.
    // Off the window's thread, until the PLENKAPP of this home folder has
    // ended: takes the home's in-use lock, which that PLENKAPP holds while it
    // runs, and keeps it to the end of the run. A PLENKAPP of another home
    // folder or user holds its own.
    void WaitForAgentExit();
    // The temporary files a killed download or settings merge left below
    // data/tmp (only below a resolved home folder).
    void RemoveLeftovers() const;
    void RunAutoUpdate();
    void RunInstaller();
    void RelaunchAgent() const;
    int OpenLaunchPage() const;

    const std::string& HomeDir() const { return m_homeDir; }

private:
    void WriteLog(const std::string& text) const { m_log.WriteLog(text); }
    bool ReadServerConfig();
    void AskFailureQuestion(const std::string& cause = {});
    void Closing();
    UpdateConnection Connection(const std::string& agentText) const;

    UpdaterArguments m_arguments;
    AutoUpdateView& m_view;
    UpdateLog m_log;
    UpdaterServerConfig m_config;
    std::string m_homeDir;
    std::optional<platform::FileLock> m_homeLock;
};

}  // namespace plenk
