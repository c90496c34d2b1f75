// The updater's run without a window: against nginx and the local service,
// with a stand-in PLENKAPP, a recording browser and the run's own view
// answering the failure question.
#include "core/settings/SettingsFile.h"
#include "core/util/ForwardPage.h"
#include "tests/updater/UpdateRunSetup.h"
#include "updater/logic/AutoUpdateRun.h"
#include "updater/logic/InstallerDownload.h"
#include "updater/logic/UpdateDownload.h"
#include "updater/logic/UpdateLocations.h"

#include <algorithm>
#include <csignal>
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <thread>

using namespace plenk;
using namespace plenk::test;

namespace {

class SilentDownloadView final : public UpdateDownloadView {
    void ShowFileProgress(int) override {}
    void ShowOverallProgress(int) override {}
    void ShowStatus(const std::string&) override {}
};

// The run's window for a test: records what it shows, answers the question
// as told, downloads as the download window would (its timer polled here).
class RecordingView final : public AutoUpdateView {
public:
    explicit RecordingView(bool answerYes = false) : m_answerYes(answerYes) {}

    void SetStatusText(const std::string& text) override { statuses.push_back(text); }
    void Pause(int milliseconds) override { pauses.push_back(milliseconds); }
    void ShowWindow(bool) override {}
    void RunBlocking(const std::function<void()>& work) override { work(); }
    void ShowError(const std::string& text) override { errors.push_back(text); }
    int RunDownloadWindow(const UpdateDictionary& dictionary, const UpdateConnection& connection,
                          std::string& failure) override
    {
        SilentDownloadView silent;
        UpdateConnection downloads = connection;
        if (adjustDownloads) adjustDownloads(downloads);
        UpdateDownload download(dictionary, downloads, silent);
        download.Start();
        while (download.OnTimer() != UpdateDownload::Tick::Finished)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        failure = download.FailureCause();
        return download.Result();
    }
    bool AskQuestion(const std::string& text) override
    {
        questions.push_back(text);
        return m_answerYes;
    }
    bool DownloadInstaller(const UpdateConnection& connection, const std::string& path) override
    {
        return plenk::DownloadInstaller(connection, path, "");
    }

    std::vector<std::string> statuses, errors, questions;
    std::vector<int> pauses;
    // Changes where and how the files are fetched (another server, a shorter rate window).
    std::function<void(UpdateConnection&)> adjustDownloads;

private:
    bool m_answerYes;
};

const std::string kToken = "5D1E77A0-AAAA-BBBB-CCCC-0123456789AB";

// Waits (up to 20 s) until `done` holds.
bool Eventually(const std::function<bool()>& done)
{
    for (int i = 0; i < 400 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return done();
}

// md5sum of every file below the home folder but data/tmp and the relaunch notes.
std::string InstalledDigests(const std::string& home)
{
    return RunCommand("cd '" + home + "' && find . -path ./data/tmp -prune -o -type f ! -name relaunched -print0 | " +
                      "sort -z | xargs -0 md5sum");
}

}  // namespace

TEST(AutoUpdateRunTest, AFileAnswering404ChangesNothingAndAsksYesOpensTheLaunchPageBothRelaunch)
{
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes ? "YES" : "NO");
        const std::string scheme = yes ? "https" : "http";  // the launch page follows the settings' scheme
        UpdateRunSetup setup(scheme);
        ASSERT_TRUE(setup.server().running());
        const std::string home = setup.home().path();
        WriteFile(home + "/libQelDll.so", "installed library");
        setup.OfferWithMissing("5.1.0",
                               {{"PLENKAPP", "#!/bin/sh\necho new\n"},
                                {"libQelDll.so", "new library"},
                                {"config.xml", DefaultSettingsFileText()}},
                               "gone.bin");
        const std::string before = InstalledDigests(home);

        RecordingView view(yes);
        AutoUpdateRun run({UpdaterRunMode::Automatic, kToken}, view);
        run.RunAutoUpdate();

        EXPECT_EQ(InstalledDigests(home), before);
        // The cause leads the question.
        EXPECT_EQ(view.questions, std::vector<std::string>{"The update failed: gone.bin: no whole copy in 4 attempts; "
                                                           "the last: the server answered 404.\n\n" +
                                                           std::string(AutoUpdateRun::kFailureQuestion)});
        EXPECT_TRUE(Eventually([&] { return setup.Relaunches() == 1; })) << "PLENKAPP starts again";
        EXPECT_EQ(view.statuses.back(), AutoUpdateRun::kClosing);
        if (yes) {
            ASSERT_TRUE(Eventually([&] { return !setup.BrowserArguments().empty(); }));
            const UpdateConnection c = setup.server().Connection(home, scheme);
            // One argument: a private page that forwards to the launch page, the token off the command line.
            const std::string arguments = setup.BrowserArguments();
            ASSERT_EQ(arguments.rfind("1\n", 0), 0u) << arguments;
            EXPECT_EQ(arguments.find(kToken), std::string::npos) << arguments;
            EXPECT_EQ(plenk::test::ReadFile(arguments.substr(2, arguments.size() - 3)),
                      ForwardPageText(scheme + "://" + c.server.host + ":" + c.server.port +
                                      "/PLENK.WebApp.Public/Manager/Agent/LaunchPage/AgentLaunchPage.aspx?agentTokenID=" +
                                      kToken));
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            EXPECT_EQ(setup.BrowserArguments(), "");
        }
    }
}

TEST(AutoUpdateRunTest, AnInstalledSettingsFileLackingAKeyStillTakesTheUpdate)
{
    UpdateRunSetup setup;
    ASSERT_TRUE(setup.server().running());
    const std::string home = setup.home().path();
    const std::string config = home + "/data/config/config.xml";
    // An older installation: no "keep_days_log" yet.
    RunCommand("xmlstarlet ed -L -d //keep_days_log -u //polling_frequency -v 9 '" + config + "'");
    TempDir made;
    WriteFile(made / "config.xml", DefaultSettingsFileText());
    RunCommand("xmlstarlet ed -L -u //keep_days_log -v 45 '" + (made / "config.xml") + "'");
    setup.Offer("5.1.0", {{"notes.txt", "new notes"}, {"config.xml", ReadFile(made / "config.xml")}});

    RecordingView view;
    AutoUpdateRun run({UpdaterRunMode::Automatic, kToken}, view);
    run.RunAutoUpdate();

    EXPECT_TRUE(view.questions.empty());
    EXPECT_EQ(ReadFile(home + "/notes.txt"), "new notes");
    EXPECT_EQ(RunCommand("xmlstarlet sel -t -v //keep_days_log -n -v //polling_frequency -n '" + config + "'"),
              "45\n9\n");
    int naming = 0;
    for (const std::string& line : setup.LogLines()) naming += line.find("keep_days_log") != std::string::npos;
    EXPECT_EQ(naming, 1);
    EXPECT_NE(std::find(view.statuses.begin(), view.statuses.end(), AutoUpdateRun::kComplete), view.statuses.end());
    EXPECT_EQ(view.pauses, (std::vector<int>{2000, 2000, 1500}));
    EXPECT_TRUE(Eventually([&] { return setup.Relaunches() == 1; }));
}

TEST(AutoUpdateRunTest, TheTemporaryFileOfAKilledDownloadIsSweptOnceTheAgentHasEnded)
{
    UpdateRunSetup setup;
    ASSERT_TRUE(setup.server().running());
    const std::string home = setup.home().path();
    const std::string folder = home + "/data/tmp/slow";
    std::filesystem::create_directories(folder);
    setup.server().ServeUpdateFile("slow", "big.bin", 8 << 20);  // sent at 2 MiB/s

    // A download killed half-way, as kill -9 ends the updater.
    const pid_t child = fork();
    if (child == 0) {
        FileFetch fetch;
        fetch.requestPath = UpdateFileRequestPath("slow", "big.bin");
        fetch.localPath = folder + "/big.bin";
        fetch.expectedSize = 8 << 20;
        _exit(HttpGetToFile(setup.server().Connection(home, "http"), fetch) ? 0 : 1);
    }
    ASSERT_TRUE(Eventually([&] { return !std::filesystem::is_empty(folder); }));
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    const std::string left = std::filesystem::directory_iterator(folder)->path().filename().string();
    EXPECT_EQ(left.rfind(".big.bin.", 0), 0u) << left;
    WriteFile(folder + "/kept.bin", "not a temporary file");

    RecordingView view;
    AutoUpdateRun run({UpdaterRunMode::Automatic, kToken}, view);
    setenv("PLENK_HOME", (home + "/missing").c_str(), 1);
    run.RemoveLeftovers();  // no home folder: nothing is touched
    EXPECT_TRUE(std::filesystem::exists(folder + "/" + left));
    setenv("PLENK_HOME", home.c_str(), 1);
    run.RemoveLeftovers();
    EXPECT_FALSE(std::filesystem::exists(folder + "/" + left));
    EXPECT_TRUE(std::filesystem::exists(folder + "/kept.bin"));
}

TEST(AutoUpdateRunTest, AListThatCannotBePlacedIsRefusedBeforeAnyDownload)
{
    struct Case {
        std::string directory;
        std::vector<std::pair<std::string, std::string>> files;
        std::string logged;
    };
    const std::vector<Case> cases = {
        {"rollback",
         {{"a.bin", "new a"}},
         "UpdateDirectory \"rollback\" is reserved for the files an update replaces"},
        {"5.1.0",
         {{"a.bin", "new a"}, {"b.bin", "new b"}, {"a.bin", "new a"}},
         "FileName \"a.bin\" (entry 3) goes where an earlier entry goes"},
        {"5.1.0",
         {{"config.xml", DefaultSettingsFileText()}, {"CONFIG.XML", DefaultSettingsFileText()}},
         "FileName \"CONFIG.XML\" (entry 2) goes where an earlier entry goes"},
        {"", {{"rollback", "x"}}, "FileName \"rollback\" (entry 1) is reserved for the files an update replaces"},
        {"5.1.0", {{"a.bin", "new a"}, {"sub/b.bin", "new b"}}, "FileName \"sub/b.bin\" (entry 2) is not one plain name"},
        // What the home keeps for itself.
        {"5.1.0", {{"data", "x"}}, "FileName \"data\" (entry 1) is reserved for the home's own use"},
        {"5.1.0",
         {{"a.bin", "new a"}, {".PLENKAPP.lock", "x"}},
         "FileName \".PLENKAPP.lock\" (entry 2) is reserved for the home's own use"},
        {"", {{"PLENKAPPUpdate.staged", "1\n"}}, "FileName \"PLENKAPPUpdate.staged\" (entry 1) is reserved for the home's own use"},
        {"", {{"upload", "x"}}, "FileName \"upload\" (entry 1) is reserved for the home's own use"},
        {"upload", {{"a.bin", "new a"}}, "UpdateDirectory \"upload\" is reserved for the home's own use"},
        {"PLENKAPPUpdate", {{"a.bin", "new a"}}, "UpdateDirectory \"PLENKAPPUpdate\" is reserved for the home's own use"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logged);
        UpdateRunSetup setup;
        ASSERT_TRUE(setup.server().running());
        const std::string home = setup.home().path();
        WriteFile(home + "/a.bin", "installed a");
        setup.Offer(c.directory, c.files);
        const std::string before = InstalledDigests(home);
        const std::string temporaryBefore = RunCommand("cd '" + home + "/data/tmp' && find . | sort");

        RecordingView view;
        AutoUpdateRun run({UpdaterRunMode::Automatic, kToken}, view);
        run.RunAutoUpdate();

        EXPECT_EQ(setup.server().CountRequests("AgentUpdateHandler"), 0) << setup.server().AccessLog();
        EXPECT_EQ(InstalledDigests(home), before);
        EXPECT_EQ(RunCommand("cd '" + home + "/data/tmp' && find . | sort"), temporaryBefore);
        EXPECT_EQ(view.questions, std::vector<std::string>{AutoUpdateRun::kFailureQuestion});
        const std::vector<std::string> log = setup.LogLines();
        EXPECT_NE(std::find(log.begin(), log.end(), "PLENK Updater App: The update list is refused: " + c.logged),
                  log.end());
        EXPECT_TRUE(Eventually([&] { return setup.Relaunches() == 1; })) << "PLENKAPP starts again as it was";
    }
}

// An update server that drips a listed file: the floor ends the download,
// nothing is placed, and the run's failure line names the cause.
TEST(AutoUpdateRunTest, ADrippingUpdateServerFailsTheUpdateWithItsCause)
{
    UpdateRunSetup setup;
    ASSERT_TRUE(setup.server().running());
    const std::string home = setup.home().path();
    setup.Offer("5.1.0", {{"drip.bin", std::string(60, 'x')}});
    const std::string before = InstalledDigests(home);
    StreamingServer dripping("HTTP/1.1 200 OK\r\nContent-Length: 60\r\n\r\n", 1, std::chrono::milliseconds(100),
                             std::chrono::seconds(30));

    RecordingView view;
    view.adjustDownloads = [&](UpdateConnection& connection) {
        connection.server.port = std::to_string(dripping.port());
        connection.rateFloor = {1024, std::chrono::milliseconds(1000)};
    };
    AutoUpdateRun run({UpdaterRunMode::Automatic, kToken}, view);
    run.RunAutoUpdate();

    EXPECT_EQ(InstalledDigests(home), before);
    ASSERT_EQ(view.questions.size(), 1u);
    EXPECT_EQ(view.questions[0].rfind("The update failed: drip.bin: the transfer stayed below 1024 bytes/s", 0), 0u)
        << view.questions[0];
    EXPECT_NE(view.questions[0].find(AutoUpdateRun::kFailureQuestion), std::string::npos);
    const std::vector<std::string> log = setup.LogLines();
    const std::string failed =
        "PLENK Updater App: Not every update file arrived (drip.bin: the transfer stayed below 1024 bytes/s over 1000 ms (";
    EXPECT_NE(std::find_if(log.begin(), log.end(), [&](const std::string& line) { return line.rfind(failed, 0) == 0; }),
              log.end());
    EXPECT_TRUE(Eventually([&] { return setup.Relaunches() == 1; }));
}
