// The accelerated upload window offscreen, and the release page's left-over
// uploads after a run that was killed part-way, against a real sshd and the
// local service.
#include "core/util/Utility.h"
#include "core/webservices/WebServicesUpload.h"
#include "platform/crypto/Base64.h"
#include "shell/widgets/CProgressListCtrl.h"
#include "shell/widgets/CTextProgressCtrl.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/ServerProcess.h"
#include "tests/upload/transfer/AsperaFixture.h"
#include "tests/upload/transfer/CommitLedger.h"
#include "upload/files/ui/CDlgUpload.h"
#include "upload/transfer/AsperaStaging.h"
#include "upload/transfer/AsperaUploadRecord.h"
#include "upload/transfer/CDlgUploadASPERAProgress.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <csignal>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <sys/wait.h>

using namespace plenk;
using namespace plenk::test;

namespace {

// Waits, keeping the window's events going.
bool WaitFor(const std::function<bool()>& done, int seconds = 120) { return QTest::qWaitFor(done, seconds * 1000); }

std::uint64_t SizeOf(const std::string& path)
{
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    return ec ? 0 : size;
}

class AsperaWindowTest : public AsperaUploadTest {
protected:
    // Starts the files added as one release upload under `token` in a process
    // of its own, the driver; `extra` lines go to its settings.
    pid_t SpawnDriver(const std::string& token, const std::string& extra = {})
    {
        std::string config = "home=" + home.path() + "\nservice=127.0.0.1:" + std::to_string(service->port()) +
                             "\nsftp_host=" + server->hostText() + "\nsftp_user=" + server->user() +
                             "\nsftp_key=" + server->userKeyPath() + "\npass_phrase=" + kPassPhrase +
                             "\nrate_kbit=8000\ntoken=" + token + "\n" + extra;
        for (int i = 0; i < fileCount; ++i)
            config +=
                "file=" + arrays->FilePaths[i] + "|" + arrays->FileAssetGuids[i] + "|" + arrays->FileTitles[i] + "\n";
        WriteFile(home / "driver.conf", config);
        return SpawnTiedToTest({std::string(PLENK_BINARY_DIR) + "/tests/aspera_upload_driver", home / "driver.conf"},
                               home / "driver.log");
    }

    static void Kill(pid_t driver)
    {
        kill(driver, SIGKILL);
        waitpid(driver, nullptr, 0);
    }

    // The release page as a log-in finds it.
    std::unique_ptr<CDlgUpload> LoggedInPage()
    {
        settings.contact_info_xml = "<ContactSchema><ContactListID>0</ContactListID></ContactSchema>";
        auto page = std::make_unique<CDlgUpload>(nullptr);
        page->SetSettings(&settings);
        page->InitForSession();
        page->AddOrganization(0, "Local Label", 42);
        return page;
    }

    // Names in the folder of the upload notes.
    std::vector<std::string> NoteNames() const
    {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(AsperaRecordFolder(home.path()), ec))
            names.push_back(entry.path().filename());
        return names;
    }

    // Nothing of the killed upload is left in data/tmp, and the log-in after
    // the one that settled it neither tells nor asks anything.
    void ExpectSettledForGood(CDlgUpload& page) const
    {
        EXPECT_TRUE(StagedNames().empty()) << ::testing::PrintToString(StagedNames());
        EXPECT_TRUE(NoteNames().empty()) << ::testing::PrintToString(NoteNames());
        BoxAnswerer silent(true);
        page.OfferIncompleteAsperaUploads([](const std::string&) {
            ADD_FAILURE() << "asked again";
            return false;
        });
        EXPECT_TRUE(silent.Texts().empty()) << ::testing::PrintToString(silent.Texts());
    }
};

}  // namespace

TEST_F(AsperaWindowTest, TheWindowShowsTheUploadAndAsksBeforeACancel)
{
    settings.uploadAccelSpeed = 8000;  // 1 MB/s
    for (const char* title : {"First", "Second", "Third"}) AddFile(title, 3 << 20);
    BoxAnswerer answerer(false);
    CDlgUploadASPERAProgress window(settings, OrdinaryJob(true), options);
    QSignalSpy finished(&window, &QDialog::finished);
    window.open();
    ASSERT_TRUE(WaitFor([&] { return window.Progress().Status().percent >= 20; }));
    EXPECT_EQ(window.windowTitle(), "Uploading  1 of 3 To PLENK");
    EXPECT_EQ(window.FileLabel()->text(), "Uploading: Local Band - First");
    EXPECT_EQ(window.List()->rowCount(), 3);
    EXPECT_EQ(window.List()->ProgressBar(1)->text(), "Queued");
    ASSERT_TRUE(WaitFor([&] { return window.FileBar()->text() != "0% Complete"; }));
    EXPECT_EQ(window.List()->ProgressBar(0)->text(), "Uploading...");
    const QString folder = QStringLiteral(PLENK_BINARY_DIR "/screenshots");
    QDir().mkpath(folder);
    EXPECT_TRUE(window.grab().toImage().save(folder + "/aspera-upload-window.png"));

    // Enter does nothing; Escape and the close box ask, and No keeps it going.
    QTest::keyClick(&window, Qt::Key_Return);
    QTest::keyClick(&window, Qt::Key_Escape);
    window.close();
    EXPECT_EQ(answerer.Texts(), (std::vector<std::string>(2, "Are you sure you want to cancel all uploads?")));
    QTest::qWait(300);
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(finished.count(), 0);

    answerer.SetAnswer(true);
    QTest::keyClick(&window, Qt::Key_Escape);
    ASSERT_TRUE(WaitFor([&] { return finished.count() == 1; }));
    EXPECT_EQ(finished[0][0].toInt(), kUploadCancelled);
    EXPECT_EQ(service->requestsOf("AbortUploadNew").size(), 3u);
    EXPECT_TRUE(service->requestsOf("CommitUploadNew").empty());
}

// With every commit held by the service, a timer of the window's thread
// keeps ticking: the window never waits for a reply.
TEST_F(AsperaWindowTest, ATimerOfTheWindowsThreadTicksWhileTheServiceHoldsTheCommits)
{
    for (const char* title : {"First", "Second"}) AddFile(title, 20000);
    service->setReply("CommitUploadNew", "<MediaID>5100</MediaID>", 200, true, 0, 3);
    service->setReply("CommitRelease", "<ReleaseID>901</ReleaseID>", 200, true, 0, 3);
    CDlgUploadASPERAProgress window(settings, OrdinaryJob(true), options);
    QSignalSpy finished(&window, &QDialog::finished);
    QElapsedTimer sinceTick;
    qint64 longestGap = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longestGap = std::max(longestGap, sinceTick.restart());
    });
    window.open();
    sinceTick.start();
    ticker.start(50);
    ASSERT_TRUE(WaitFor([&] { return finished.count() == 1; }));
    ticker.stop();
    EXPECT_EQ(finished[0][0].toInt(), 901);
    EXPECT_EQ(service->requestsOf("CommitUploadNew").size(), 2u);
    EXPECT_EQ(service->requestsOf("CommitRelease").size(), 1u);
    EXPECT_LT(longestGap, 1000) << "the window's thread waited " << longestGap << " ms";
}

// Notes of killed release uploads altered so that a media id would go where
// it does not belong: the id of an asset the note does not list, one id for
// two files, a file noted both sent and committed, or a copy of a note under
// another token. The log-in sets each aside whole with its log line, leaves
// the copy of its pending file alone and commits nothing of it; a sound note
// beside them has its release committed with its own id only, so no media id
// reaches two release commits.
TEST_F(AsperaWindowTest, AForgedUploadNoteNeverPutsAMediaIdInTwoReleaseCommits)
{
    const std::string source = AddFile("Pending", 20000);
    const std::string pending = arrays->FileAssetGuids[0];
    const std::string token = CreateGuidText(), copy = CreateGuidText(), sound = CreateGuidText();
    ASSERT_EQ(SaveAssetMetaData(settings.agent_token, settings.contact_info_xml, token, pending, "<Upload/>",
                                Md5sum(source), 0),
              Success);
    // A release upload under `under` that committed its earlier files with
    // `ids` in turn and still has the pending file to send.
    const std::vector<std::string> earlier = {CreateGuidText(), CreateGuidText()};
    const auto noteText = [&](const std::string& under, const std::vector<std::string>& ids) {
        AsperaUploadRecord note;
        note.uploadToken = under;
        note.isRelease = true;
        for (std::size_t i = 0; i < ids.size(); ++i) {
            note.files.push_back({earlier[i], ".WAV", "Earlier " + std::to_string(i), "Local Band",
                                  home / ("music/earlier" + std::to_string(i) + ".wav"), 1000});
            note.NoteCommitSent(earlier[i]);
            note.NoteCommitAnswer(earlier[i], Success, true, ids[i]);
        }
        note.files.push_back({pending, ".WAV", "Pending", "Local Band", source, 20000});
        return note.ToText();
    };
    const auto inserted = [](std::string text, const std::string& line) {
        return text.insert(text.rfind("end\n"), line + "\n");
    };
    const std::string foreign = CreateGuidText();
    struct Case {
        const char* name;
        std::map<std::string, std::string> notes;  // token, text
        std::string logged;
    };
    const Case cases[] = {
        {"the media id of an asset it does not list",
         {{token, inserted(noteText(token, {"903"}), "committed=" + foreign + "|" + platform::Base64Encode("5001"))}},
         "not a whole record"},
        {"one media id for two files", {{token, noteText(token, {"5003", "5003"})}}, "media id 5003 stands in it twice"},
        {"a file noted both sent and committed",
         {{token, inserted(noteText(token, {"903"}), "sent=" + earlier[0])}},
         "asset " + earlier[0] + " is noted both sent and committed"},
        {"a copy under another token",
         {{token, noteText(token, {"62"})}, {copy, noteText(copy, {"62"})}},
         "it shares asset"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service->reset();
        log.clear();
        std::filesystem::remove_all(AsperaRecordFolder(home.path()));
        std::filesystem::remove_all(StagingFolder());
        std::filesystem::create_directories(StagingFolder());
        const std::string staged = StagingFolder() + "/" + AsperaStagedName(token, pending, "Pending", "WAV");
        std::filesystem::copy_file(source, staged);
        for (const auto& [under, text] : c.notes) WriteFile(AsperaRecordFolder(home.path()) + under + ".upload", text);
        AsperaUploadRecord apart;
        apart.uploadToken = sound;
        apart.isRelease = true;
        apart.files.push_back({CreateGuidText(), ".WAV", "Sound", "Local Band", home / "music/sound.wav", 1000});
        apart.NoteCommitSent(apart.files[0].assetGuid);
        apart.NoteCommitAnswer(apart.files[0].assetGuid, Success, true, "7777");
        ASSERT_TRUE(SaveAsperaUploadRecord(home.path(), apart));

        const std::unique_ptr<CDlgUpload> page = LoggedInPage();
        BoxAnswerer answerer(true);
        page->OfferIncompleteAsperaUploads([](const std::string&) { return true; });
        const auto releases = service->requestsOf("CommitRelease");
        ASSERT_EQ(releases.size(), 1u);
        EXPECT_EQ(releases[0]["form"]["uploadToken"][0], sound);
        EXPECT_EQ(releases[0]["form"]["mediaIDs"][0], "7777");
        EXPECT_TRUE(service->requestsOf("CommitUploadNew").empty());
        for (const auto& [under, text] : c.notes) {
            const std::string notePath = AsperaRecordFolder(home.path()) + under + ".upload";
            EXPECT_TRUE(log.contains("Setting aside the upload record " + notePath + ": " + c.logged)) << log.all();
            EXPECT_EQ(ReadFile(notePath), text);
        }
        EXPECT_TRUE(std::filesystem::exists(staged));
    }
}

// A release upload run in a process of its own is killed part-way; the next
// log-in offers what is left and the offer is answered yes. Every file is
// committed once: one whose commit went out before the kill is never sent
// again (the service may hold it), one never staged is sent from the user's
// file, and the release is committed once with the media ids of the files
// committed before the kill and after it.
TEST_F(AsperaWindowTest, AKilledReleaseUploadIsFinishedAfterTheNextLogIn)
{
    struct Case {
        const char* name;
        bool killAtSecondCommit;  // while the service holds it; else while the second file is sent
        std::vector<std::string> offered;
        std::string releaseIds;
    };
    const Case cases[] = {
        {"killed while the second file is sent", false, {"Middle", "Closing"}, "71,72,73"},
        {"killed while the second file's commit is held", true, {"Closing"}, "71,73"},
    };
    settings.uploadAccelSpeed = 8000;  // 1 MB/s: a few seconds per file
    std::vector<std::string> sources;
    for (const char* title : {"Opening", "Middle", "Closing"}) sources.push_back(AddFile(title, 4 << 20));
    const std::unique_ptr<CDlgUpload> loggedIn = LoggedInPage();
    CDlgUpload& page = *loggedIn;
    std::filesystem::create_directories(StagingFolder());
    WriteFile(StagingFolder() + "/notes.txt", "not an upload");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service->reset();
        service->setReply("CommitUploadNew", "<MediaID>71</MediaID>", 200, true, 1);
        service->setReply("CommitUploadNew", "<MediaID>72</MediaID>", 200, true, 1, c.killAtSecondCommit ? 600 : 0);
        service->setReply("CommitUploadNew", "<MediaID>73</MediaID>", 200, true, 1);
        for (int i = 0; i < fileCount; ++i) arrays->FileAssetGuids[i] = CreateGuidText();
        const std::string token = CreateGuidText();
        const pid_t driver = SpawnDriver(token);
        ASSERT_GT(driver, 0);
        const std::string second = RemoteFile(token, 1);
        ASSERT_TRUE(WaitFor(
            [&] {
                return c.killAtSecondCommit ? service->requestsOf("CommitUploadNew").size() == 2
                                            : SizeOf(second) >= (1u << 20);
            },
            180))
            << ReadFile(home / "driver.log");
        Kill(driver);
        const std::uint64_t before = SizeOf(second);
        EXPECT_EQ(StagedNames().size(), 2u) << "the second file's copy and the notes; the third was never staged";

        // The log-in step: what is left is offered, each file named, and resumed.
        std::vector<std::string> offered;
        BoxAnswerer answerer(true);
        log.clear();
        page.OfferIncompleteAsperaUploads([&](const std::string& question) {
            for (const StagedUpload& found : page.IncompleteUploads()) {
                offered.push_back(found.title);
                EXPECT_NE(question.find("\n" + found.title), std::string::npos) << question;
            }
            return true;
        });
        EXPECT_EQ(offered, c.offered);

        // The file whose commit may stand is named, not sent again.
        ASSERT_EQ(answerer.Texts().size(), c.killAtSecondCommit ? 1u : 0u);
        if (c.killAtSecondCommit) {
            EXPECT_NE(answerer.Texts()[0].find("\nMiddle"), std::string::npos);
        }
        for (int i : {1, 2}) EXPECT_EQ(Md5sum(RemoteFile(token, i)), Md5sum(sources[i])) << i;
        if (!c.killAtSecondCommit) {
            // The put continued where the host's copy ended.
            EXPECT_TRUE(log.contains("PLENK Upload: ASPERA: The transfer host already held " + std::to_string(before) +
                                     " bytes"))
                << log.all();
        }
        const auto commits = service->requestsOf("CommitUploadNew");
        std::vector<std::string> committed;
        for (const auto& commit : commits) {
            EXPECT_EQ(commit["form"]["uploadToken"][0], token);
            committed.push_back(commit["form"]["uploadGuid"][0]);
        }
        std::sort(committed.begin(), committed.end());
        std::vector<std::string> expected(arrays->FileAssetGuids.begin(), arrays->FileAssetGuids.begin() + fileCount);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(committed, expected) << "each file committed once";
        EXPECT_NE(commits.back()["form"]["contactInfoXML"][0].get<std::string>().find("<ContactListID>42</ContactListID>"),
                  std::string::npos);
        const auto releases = service->requestsOf("CommitRelease");
        ASSERT_EQ(releases.size(), 1u);
        EXPECT_EQ(releases[0]["form"]["uploadToken"][0], token);
        EXPECT_EQ(releases[0]["form"]["mediaIDs"][0], c.releaseIds);
        // Nothing is left to offer; other names are never touched.
        EXPECT_FALSE(page.FindIncompleteAsperaUploads());
        EXPECT_EQ(StagedNames(), (std::vector<std::string>{"notes.txt"}));
    }

    // Delete removes exactly the listed copies.
    const std::string leftOver =
        StagingFolder() + "/" + AsperaStagedName(CreateGuidText(), arrays->FileAssetGuids[2], "Closing", "WAV");
    std::filesystem::copy_file(sources[2], leftOver);
    ASSERT_TRUE(page.FindIncompleteAsperaUploads());
    page.DeleteIncompleteAsperaUploads();
    EXPECT_TRUE(page.IncompleteUploads().empty());
    EXPECT_EQ(StagedNames(), (std::vector<std::string>{"notes.txt"}));
}

// A release upload killed where it leaves a commit that may stand at the
// service, or while a cancel's aborts are on their way. The next log-in names
// every commit that may stand, whether or not anything is left to send, asks
// only about what is (a No names what stays at the service outside its
// release), commits nothing again and nothing aborted, and leaves nothing in
// data/tmp; the log-in after it finds nothing.
TEST_F(AsperaWindowTest, AKilledUploadTellsWhatItLeftAtTheNextLogIn)
{
    struct Case {
        const char* name;
        std::vector<const char*> titles;
        const char* heldOperation;  // held far past the test; the driver is killed once this many went out
        std::size_t killAt = 1;
        std::string extra = {};  // driver settings
        bool answerYes = true;
        bool resumedCommitDropped = false;                // the resume's commit gets no answer
        std::vector<std::vector<std::string>> told = {};  // what each message and question names, in order
        std::size_t commits = 0, releases = 0;            // in all, before and after the kill
    };
    const std::string unconfirmed = "were being committed when the program stopped";
    const Case cases[] = {
        {.name = "one file, killed at its held commit",
         .titles = {"Opening"},
         .heldOperation = "CommitUploadNew",
         .told = {{unconfirmed, "\nOpening"}},
         .commits = 1},
        {.name = "killed at the held release commit",
         .titles = {"Opening"},
         .heldOperation = "CommitRelease",
         .told = {{"The release of these files was being committed", "\nOpening"}},
         .commits = 1,
         .releases = 1},
        {.name = "declined after the second file's commit was held",
         .titles = {"Opening", "Middle"},
         .heldOperation = "CommitUploadNew",
         .killAt = 2,
         .answerYes = false,
         .told = {{unconfirmed, "\nMiddle"},
                  {"You have incomplete uploads!", "their release will be committed:\nOpening"},
                  {"reached PLENK before the program stopped, but their release was not committed:\nOpening"}},
         .commits = 2},
        {.name = "killed while a cancel's aborts are held",
         .titles = {"Opening", "Middle"},
         .heldOperation = "AbortUploadNew",
         .extra = "cancel_at_percent=1\n"},
        {.name = "resumed, and the resumed commit gets no answer",
         .titles = {"Opening", "Middle"},
         .heldOperation = "CommitUploadNew",
         .resumedCommitDropped = true,
         .told = {{unconfirmed, "\nOpening"},
                  {"You have incomplete uploads!", "These files will be sent:\nMiddle"},
                  {"An Error occured"},
                  {"\"Middle\"", "did not answer the commit", "may already hold this file",
                   "check your account before uploading it again"}},
         .commits = 2},
    };
    settings.uploadAccelSpeed = 8000;  // 1 MB/s
    const std::unique_ptr<CDlgUpload> page = LoggedInPage();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fileCount = 0;
        for (const char* title : c.titles) AddFile(title, 2 << 20);
        service->reset();
        // Every commit before the held one is answered.
        const bool commitHeld = std::string(c.heldOperation) == "CommitUploadNew";
        if (!commitHeld || c.killAt > 1)
            service->setReply("CommitUploadNew", "<MediaID>71</MediaID>", 200, true, commitHeld ? c.killAt - 1 : 1);
        service->setReply(c.heldOperation, "<Success>true</Success>", 200, true, 1, 600);
        const std::string token = CreateGuidText();
        const pid_t driver = SpawnDriver(token, c.extra);
        ASSERT_GT(driver, 0);
        ASSERT_TRUE(WaitFor([&] { return service->requestsOf(c.heldOperation).size() >= c.killAt; }, 180))
            << ReadFile(home / "driver.log");
        Kill(driver);
        if (c.resumedCommitDropped) service->dropReply("CommitUploadNew");

        BoxAnswerer answerer(c.answerYes);
        std::optional<std::pair<std::size_t, std::string>> asked;  // after how many messages, and the question
        page->OfferIncompleteAsperaUploads([&](const std::string& question) {
            asked.emplace(answerer.Texts().size(), question);
            return c.answerYes;
        });
        std::vector<std::string> told = answerer.Texts();
        if (asked) told.insert(told.begin() + static_cast<std::ptrdiff_t>(asked->first), asked->second);
        EXPECT_EQ(told.size(), c.told.size()) << ::testing::PrintToString(told);
        for (std::size_t i = 0; i < std::min(told.size(), c.told.size()); ++i)
            for (const std::string& named : c.told[i]) EXPECT_NE(told[i].find(named), std::string::npos) << told[i];
        // No row stays for a file of a killed upload: nothing may say one does.
        for (const std::string& text : told) EXPECT_EQ(text.find("upload window"), std::string::npos) << text;

        EXPECT_EQ(service->requestsOf("CommitUploadNew").size(), c.commits) << "nothing committed again";
        EXPECT_EQ(service->requestsOf("CommitRelease").size(), c.releases);
        ExpectSettledForGood(*page);
    }
}

// A release upload, and one the user cancels while its first file is sent,
// killed while the service holds the answer of each of its requests in turn
// (the service acts on it): after the next log-in, whose offer is answered
// yes, no file is committed twice, no aborted asset is committed, every media
// id the program learnt is in its release commit, nothing is left in
// data/tmp, and the log-in after it finds nothing.
TEST_F(AsperaWindowTest, AnUploadKilledAtAnyRequestIsSettledAtTheNextLogIn)
{
    const std::unique_ptr<CDlgUpload> page = LoggedInPage();
    for (const bool cancelled : {false, true}) {
        std::vector<std::string> heldOperations;
        for (int n = 1;; ++n) {
            SCOPED_TRACE(std::string(cancelled ? "cancelled, " : "") + "killed while the answer of request " +
                         std::to_string(n) + " is held");
            service->reset();
            fileCount = 0;
            // 1 s a file at 1 MB/s: the cancel lands while the first one is sent.
            for (const char* title : {"One", "Two"}) AddFile(title, cancelled ? 1 << 20 : 256 << 10);
            service->holdAnswer(n, 600);
            const pid_t driver = SpawnDriver(CreateGuidText(), cancelled ? "cancel_at_percent=1\n" : "");
            ASSERT_GT(driver, 0);
            bool ended = false;
            ASSERT_TRUE(WaitFor(
                [&] {
                    return !service->requestsOf("held").empty() ||
                           (ended = waitpid(driver, nullptr, WNOHANG) == driver);
                },
                180))
                << ReadFile(home / "driver.log");
            if (ended) break;  // the upload made fewer than n requests
            Kill(driver);
            heldOperations.push_back(service->requestsOf("held")[0]["of"]["operation"]);

            BoxAnswerer answerer(true);
            page->OfferIncompleteAsperaUploads([](const std::string&) { return true; });
            const CommitLedger ledger(service->requests());
            EXPECT_EQ(ledger.Faults(true, true), std::vector<std::string>{})
                << ::testing::PrintToString(answerer.Texts());
            ExpectSettledForGood(*page);
        }
        const std::vector<std::string> registering = {"SaveReleaseMetaData", "SaveAssetMetaData", "SaveAssetMetaData"};
        std::vector<std::string> expected = registering;
        for (const char* operation :
             cancelled ? std::vector<const char*>{"AbortUploadNew", "AbortUploadNew"}
                       : std::vector<const char*>{"CommitUploadNew", "CommitUploadNew", "CommitRelease"})
            expected.push_back(operation);
        EXPECT_EQ(heldOperations, expected);
    }
}
