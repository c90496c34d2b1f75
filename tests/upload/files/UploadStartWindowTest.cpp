// Upload on the release and order pages with the real transfer windows,
// against the local service (socket route, the chunked route through
// tinyproxy, and the accelerated route to a real sshd), offscreen.
#include "core/settings/ConnectionSettings.h"
#include "core/settings/SettingsFile.h"
#include "core/util/ForwardPage.h"
#include "core/util/Utility.h"
#include "core/webservices/WebServices.h"
#include "shell/app/logic/AgentConfiguration.h"
#include "shell/app/logic/SessionRules.h"
#include "shell/widgets/CIpListCtrl.h"
#include "tests/support/DownloadHome.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/RecordingOpener.h"
#include "tests/upload/metadata/order/OrderFiles.h"
#include "tests/upload/transfer/SftpTransferHost.h"
#include "tests/upload/transfer/UploadFixture.h"
#include "upload/files/ui/CDlgUpload.h"
#include "upload/files/ui/CDlgUploadAdvertising.h"
#include "upload/metadata/editor/MetaDataColumns.h"
#include "upload/metadata/editor/OrderMetaDataHandOver.h"
#include "upload/metadata/editor/ReleaseMetaDataHandOver.h"
#include "upload/metadata/order/ui/CDlgUploadMetaDataAdvertising.h"
#include "upload/transfer/AsperaStaging.h"
#include "upload/transfer/ChunkedUpload.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <set>

using namespace plenk;
using namespace plenk::test;

namespace {

const std::string kNumbers = "+1 800 555 0170 in North America or +44 20 7946 0170 in Europe.";
const std::string kSupport = "If you have any questions please call Support at " + kNumbers;

class UploadStartTest : public UploadTest {
protected:
    void SetUp() override
    {
        UploadTest::SetUp();
        ConnectToLocalService(service);  // no proxy: the socket route
        settings.agent_token = kToken;
        LogIn(false);
    }

    // Fills the settings as the log-in does: this music edition user's
    // configuration reply (upload permissions 78 and 80, and 82 with the
    // transfer host when `accelerated`), then the contact texts and the
    // support numbers.
    void LogIn(bool accelerated)
    {
        std::string reply =
            "<AgentConfiguration><ContactName>Local Tester</ContactName><ProductTypeID>5</ProductTypeID>"
            "<UploadSocketHost2>127.0.0.1</UploadSocketHost2><UploadSocketPort2>" +
            std::to_string(service.uploadPort()) +
            "</UploadSocketPort2><ManagerUploadMaxSize>5</ManagerUploadMaxSize><ContactListIDs>"
            "<ContactListDetails>Label 41</ContactListDetails></ContactListIDs><Permissions>"
            "<PermissionID>78</PermissionID><PermissionID>80</PermissionID>";
        if (accelerated) {
            // The key comes as its text, as the service sends it.
            reply += "<PermissionID>82</PermissionID></Permissions><AsperaHost>" + sshd->hostText() +
                     "</AsperaHost><AsperaUser>" + sshd->user() + "</AsperaUser><AsperaPublicKeyIdentity>" +
                     ReadFile(sshd->userKeyPath()) + "</AsperaPublicKeyIdentity><AsperaPublicKeyPassphrase>" +
                     kPassPhrase + "</AsperaPublicKeyPassphrase>";
        } else {
            reply += "</Permissions>";
        }
        ASSERT_TRUE(ParseAgentConfiguration(reply + "</AgentConfiguration>", service.host(), settings).parsed);
        settings.contact_info_xml = BuildContactInfoXml(settings);
        settings.contact_info_xml_upload = BuildUploadContactInfoXml(settings);
        settings.support_text_north_america = "+1 800 555 0170";
        settings.support_text_europe = "+44 20 7946 0170";
    }

    // The accelerated route: a real sshd as the transfer host, and a log-in
    // whose configuration grants permission 82 and names that host. False
    // where no sshd can run.
    bool UseSftpRoute()
    {
        if (!SshServer::CanRun()) return false;
        if (!sshd) sshd = std::make_unique<SshServer>(kPassPhrase);
        UseSftpTransferHost(*sshd, service, home.path());
        LogIn(true);
        return settings.has_permission_82 == 1;
    }

    CDlgUploadPage& MakePage(bool order)
    {
        if (order)
            page = std::make_unique<CDlgUploadAdvertising>(nullptr);
        else
            page = std::make_unique<CDlgUpload>(nullptr);
        page->SetSettings(&settings);
        page->resize(628, 408);
        page->InitForSession();
        page->AddOrganization(0, "Label North", 41);
        page->AddOrganization(1, "Label South", 42);
        return *page;
    }

    // A listed file of `size` random bytes, as the add-files worker records it.
    std::string AddRow(const std::string& title, long long size)
    {
        const std::string path = home / ("files/" + title + ".wav");
        WriteRandomFile(path, size);
        std::vector<std::string> texts(page->Model().ColumnCount());
        texts[kUploadDisplayName] = title + " - Local Band";
        texts[kUploadFormat] = "wav";
        texts[kUploadSize] = std::to_string(size / 1024) + " KB";
        texts[kUploadOrigin] = "FILE";
        texts[kUploadPath] = path;
        texts[kUploadAssetGuid] = CreateGuidText();
        if (page->Model().Kind() == UploadPageKind::Release) {
            texts[kUploadTitle] = title;
            texts[kUploadArtist] = "Local Band";
            texts[kUploadTrackNumber] = "03";
            texts[kUploadMetaTypeId] = kReleaseMetaTypeAudio;
        } else {
            texts[kOrderAdId] = "AD" + title;
            texts[kOrderBrand] = "Brand";
            texts[kOrderSpotTitle] = title;
            texts[kOrderMetaTypeId] = kOrderMetaTypeAudio;
        }
        page->AddRow(texts);
        page->EnableRowButtons();
        page->UpdateTotalSize();
        return path;
    }

    std::vector<std::string> ListedPaths() const
    {
        std::vector<std::string> paths;
        for (int row = 0; row < page->Model().RowCount(); ++row) paths.push_back(page->Model().Text(row, kUploadPath));
        EXPECT_EQ(page->FileList()->topLevelItemCount(), page->Model().RowCount());
        return paths;
    }

    std::vector<nlohmann::json> SocketRequests(const std::string& kind) const
    {
        std::vector<nlohmann::json> found;
        for (const auto& request : service.requestsOf("socket-upload"))
            if (request["kind"] == kind) found.push_back(request);
        return found;
    }

    // Upload clicked; while the transfer window runs, what the main window would see.
    void Upload()
    {
        runningSeen = false;
        refusalsWhileRunning.clear();
        // Looks once the transfer window runs: a question may come before it.
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, page.get(), [this, &watch] {
            // Upload may first wait for a running add batch: the window comes after.
            if (!page->IsJobRunning() || (!page->WebTransferWindow() && !page->AcceleratedTransferWindow())) return;
            watch.stop();
            // Permission 82 takes the accelerated window, and only that one.
            QWidget* transfer =
                settings.has_permission_82 ? page->AcceleratedTransferWindow() : page->WebTransferWindow();
            QWidget* other = settings.has_permission_82 ? page->WebTransferWindow() : page->AcceleratedTransferWindow();
            runningSeen = page->IsJobRunning() && transfer && transfer->isVisible() && !other;
            RunningJobs jobs;
            jobs.isAdvertising = settings.is_advertising;
            jobs.releaseUploadRunning = page->Model().Kind() == UploadPageKind::Release && page->IsJobRunning();
            jobs.orderUploadRunning = page->Model().Kind() == UploadPageKind::Order && page->IsJobRunning();
            refusalsWhileRunning = EndSessionRefusals(jobs);
        });
        watch.start(10);
        page->OnPageAction();
        EXPECT_FALSE(page->IsJobRunning());
        EXPECT_EQ(page->WebTransferWindow(), nullptr);
        EXPECT_EQ(page->AcceleratedTransferWindow(), nullptr);
    }

    // What `ls -A` shows in the chunk folder.
    std::string ChunkFolderListing() const { return RunCommand("ls -A '" + (home / "data/tmp/upload/chunk") + "'"); }

    static constexpr char kToken[] = "AB12CD34-5678-90EF-ABCD-1234567890AB";
    static constexpr char kPassPhrase[] = "accelerate me 7";
    std::unique_ptr<SshServer> sshd;
    std::unique_ptr<CDlgUploadPage> page;
    BoxAnswerer answerer{true};
    bool runningSeen = false;
    std::vector<std::string> refusalsWhileRunning;
};

}  // namespace

TEST_F(UploadStartTest, RefusalsBeforeTheWindowChangeNothing)
{
    MakePage(false);
    Upload();
    EXPECT_EQ(answerer.Texts(), std::vector<std::string>{"No files have been added. Please add files to continue."});
    EXPECT_FALSE(runningSeen);

    // An artist that reads "unknown" stops the upload before any window.
    MakePage(false);
    AddRow("Single", 1000);
    page->SetRowText(0, kUploadArtist, "unknown");
    answerer.Clear();
    Upload();
    EXPECT_FALSE(runningSeen);
    ASSERT_EQ(answerer.Texts().size(), 1u);
    EXPECT_EQ(answerer.Texts()[0], kBadArtistMessage);
    EXPECT_TRUE(
        log.contains("DEBUG PLENK Manager: DLGUploadAsset: HTTP: Upload not allowed due to 'Unknown' or "
                     "Empry Artist field."));
    EXPECT_EQ(page->Model().RowCount(), 1);

    // HOLVEN: the placeholder, in any letter case, or nothing is no Nominee ID.
    settings.is_music = 0;
    settings.is_holven = 1;
    MakePage(false);
    const std::string path = AddRow("Single", 1000);
    for (const char* id : {"", "PLEASE PROVIDE A NOMINEE ID", "Please provide a Nominee ID"}) {
        answerer.Clear();
        page->IdEdit()->setText(id);
        Upload();
        EXPECT_EQ(answerer.Texts(),
                  std::vector<std::string>{"Please provide a unique Nominee ID to upload this album!"});
        EXPECT_EQ(ListedPaths(), std::vector<std::string>{path});
    }

    // ZEPH: no Submission ID asks; Cancel sends nothing.
    settings.is_holven = 0;
    settings.is_zeph = 1;
    MakePage(false);
    AddRow("Single", 1000);
    answerer.Clear();
    answerer.SetAnswer(false);
    page->IdEdit()->setText("");
    Upload();
    EXPECT_EQ(answerer.Texts(),
              std::vector<std::string>{
                  "You have not supplied a Submission ID, do you wish to upload and not associate with a Release?"});
    EXPECT_FALSE(runningSeen);
    EXPECT_EQ(ListedPaths().size(), 1u);
    EXPECT_TRUE(service.requests().empty());
    EXPECT_TRUE(std::filesystem::exists(path));
}

// Upload clicked while the add-files worker still works through a drop of
// 40 files, and one more file dropped while the transfer window runs: every
// file is either uploaded or still listed.
TEST_F(UploadStartTest, FilesStillBeingAddedAreUploadedAndFilesAddedDuringTheUploadStayListed)
{
    MakePage(false).SetCheckerFolder(PLENK_CHECKER_FOLDER);
    const std::string wav = home / "files/tone.wav";
    const std::string song = home / "files/song.mp3";
    std::filesystem::create_directories(home / "files");
    int status = 0;
    RunCommand("sox -n -r 44100 -c 2 -b 16 '" + wav + "' synth 1 sine 440 && lame --quiet -b 128 --ta 'Local Band' '" +
                   wav + "' '" + song + "'",
               &status);
    ASSERT_EQ(status, 0);
    std::vector<std::string> dropped;
    for (int i = 0; i < 40; ++i) {
        dropped.push_back(home / ("files/song" + std::to_string(i) + ".mp3"));
        std::filesystem::copy_file(song, dropped.back());
    }
    const std::string late = home / "files/late.mp3";
    std::filesystem::copy_file(song, late);

    page->AddFiles(dropped);
    QElapsedTimer waiting;
    waiting.start();
    while (page->Model().RowCount() == 0 && waiting.elapsed() < 30000) QTest::qWait(5);
    ASSERT_TRUE(page->AddingFiles()) << "the drop was added before Upload could be clicked";
    QTimer dropDuringUpload;
    QObject::connect(&dropDuringUpload, &QTimer::timeout, page.get(), [&] {
        if (!page->WebTransferWindow()) return;
        dropDuringUpload.stop();
        page->AddFiles({late});
    });
    dropDuringUpload.start(5);
    Upload();
    page->WaitForAddedFiles();

    EXPECT_TRUE(runningSeen);
    std::set<std::string> committed;
    for (const auto& commit : SocketRequests("commitAsset")) committed.insert(commit["fragment"].get<std::string>());
    EXPECT_EQ(committed.size(), dropped.size()) << "every dropped file was uploaded once";
    EXPECT_EQ(ListedPaths(), std::vector<std::string>{late});
}

TEST_F(UploadStartTest, ZephWithoutASubmissionIdUploadsWithoutAReleaseOnceConfirmed)
{
    settings.is_music = 0;
    settings.is_zeph = 1;
    ASSERT_TRUE(EnsureHomeLayout(home.path()));
    ASSERT_TRUE(WriteConfigValue(home.path(), "plenk_award_upload_path", home / "award"));
    RecordingOpener browser;
    MakePage(false);
    AddRow("Entry", 5000);
    ASSERT_EQ(page->IdEdit()->text(), "Leave blank if not a release");  // as a user who typed nothing sees it
    Upload();

    EXPECT_EQ(answerer.Texts(), std::vector<std::string>{kSubmissionIdQuestion});
    EXPECT_TRUE(runningSeen);
    const auto commits = service.requestsOf("CommitUploadZeph");
    ASSERT_EQ(commits.size(), 1u);
    EXPECT_EQ(commits[0]["form"]["referenceID"][0], "");  // the empty title
    EXPECT_TRUE(service.requestsOf("SaveReleaseMetaData").empty());
    EXPECT_TRUE(service.requestsOf("CommitRelease").empty());
    EXPECT_TRUE(ListedPaths().empty());
    QTest::qWait(500);  // a browser started by mistake has written its record by now
    EXPECT_FALSE(browser.Ran());
}

// An award upload of two files whose award folder already holds the name the
// service gives them, on either edition: each file is committed once and
// stays where it is, the folder's file is left as it was, the rows leave the
// list, and the one message names each file as uploaded and not placed:
// nothing tells of a failure or asks for an upload again.
TEST_F(UploadStartTest, AwardFilesTheFolderCannotTakeAreToldUploadedNotFailed)
{
    settings.is_music = 0;
    ASSERT_TRUE(EnsureHomeLayout(home.path()));
    const std::string award = home / "award";
    ASSERT_TRUE(WriteConfigValue(home.path(), "plenk_award_upload_path", award));
    for (const bool holven : {false, true}) {
        SCOPED_TRACE(holven ? "HOLVEN" : "ZEPH");
        service.reset();
        answerer.Clear();
        settings.is_zeph = !holven;
        settings.is_holven = holven;
        const std::string given = std::string(holven ? "HOLVEN" : "ZEPH") + "_S-17.wav";  // the local service's name
        std::filesystem::remove_all(award);
        std::filesystem::create_directories(award);
        WriteFile(award + "/" + given, "an earlier entry");
        MakePage(false);
        const std::vector<std::string> paths = {AddRow("One", 5000), AddRow("Two", 6000)};
        page->IdEdit()->setText("S-17");
        Upload();

        EXPECT_TRUE(runningSeen);
        EXPECT_EQ(service.requestsOf(holven ? "CommitUploadHolven" : "CommitUploadZeph").size(), 2u);
        EXPECT_TRUE(service.requestsOf("AbortUploadNew").empty());
        EXPECT_TRUE(ListedPaths().empty());
        for (const std::string& path : paths) EXPECT_TRUE(std::filesystem::exists(path)) << path;
        EXPECT_EQ(ReadFile(award + "/" + given), "an earlier entry");
        ASSERT_EQ(answerer.Texts().size(), 1u) << ::testing::PrintToString(answerer.Texts());
        const std::string& told = answerer.Texts()[0];
        for (const std::string& named :
             {std::string("\"Local Band - One\" has been uploaded to PLENK"),
              std::string("\"Local Band - Two\" has been uploaded to PLENK"), "award folder \"" + award + "/\"",
              "under the name \"" + given + "\"", "left at \"" + paths[0] + "\"", "left at \"" + paths[1] + "\""})
            EXPECT_NE(told.find(named), std::string::npos) << named << " in " << told;
        for (const char* never : {"failed", "re-upload", "upload window"})
            EXPECT_EQ(told.find(never), std::string::npos) << never << " in " << told;
        if (holven) {
            const auto releases = service.requestsOf("CommitRelease");
            ASSERT_EQ(releases.size(), 1u);
            EXPECT_EQ(releases[0]["form"]["mediaIDs"][0], "5001,5002");
        }
    }
}

TEST_F(UploadStartTest, AMusicUploadWithoutAReleaseEmptiesTheListAndOpensNoPage)
{
    RecordingOpener browser;
    MakePage(false).OrganizationCombo()->setCurrentIndex(1);
    std::vector<std::string> paths;
    for (const char* title : {"One", "Two"}) paths.push_back(AddRow(title, 70000));
    WriteFile(home / "data/tmp/upload/chunk/7", "left");
    ASSERT_EQ(page->IdEdit()->text(), "Leave blank if not a release");
    Upload();

    EXPECT_TRUE(runningSeen);
    EXPECT_EQ(
        refusalsWhileRunning,
        std::vector<std::string>{"You are in the process of creating a release. Please cancel before continuing."});
    EXPECT_TRUE(answerer.Texts().empty());
    EXPECT_TRUE(ListedPaths().empty());
    EXPECT_EQ(page->TotalText(), "0 MB");
    EXPECT_EQ(page->IdEdit()->text(), "Leave blank if not a release");
    QTest::qWait(500);  // a browser started by mistake has written its record by now
    EXPECT_FALSE(browser.Ran());
    // Both files arrived whole, committed for the chosen organisation, without a release title.
    const auto commits = SocketRequests("commitAsset");
    ASSERT_EQ(commits.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        const std::string fragment = commits[i]["fragment"];
        EXPECT_NE(fragment.find("<contactListID>42</contactListID>"), std::string::npos);
        EXPECT_EQ(
            Md5sum(data / ("uploads/" + SocketRequests("uploadAsset")[i]["fields"]["assetGUID"].get<std::string>())),
            Md5sum(paths[i]));
    }
    EXPECT_NE(settings.contact_info_xml.find("<ContactListID>42</ContactListID>"), std::string::npos);
    // The web route leaves no chunk files, so the release page does not touch the folder.
    EXPECT_EQ(ReadFile(home / "data/tmp/upload/chunk/7"), "left");
}

TEST_F(UploadStartTest, WithoutAnOrganizationTheLogInContactStays)
{
    MakePage(true);
    page->OrganizationCombo()->clear();
    ASSERT_EQ(page->OrganizationCombo()->currentIndex(), -1);
    const std::string contact = settings.contact_info_xml;
    AddRow("Spot", 5000);
    WriteFile(home / "data/tmp/upload/chunk/3", "left");
    Upload();
    EXPECT_TRUE(ListedPaths().empty());
    EXPECT_EQ(settings.contact_info_xml, contact);
    const auto commits = SocketRequests("commitAsset");
    ASSERT_EQ(commits.size(), 1u);
    EXPECT_NE(commits[0]["fragment"].get<std::string>().find("<contactListID>41</contactListID>"), std::string::npos);
    // The order page empties the chunk folder after -4.
    EXPECT_FALSE(std::filesystem::exists(home / "data/tmp/upload/chunk/3"));
    EXPECT_TRUE(std::filesystem::is_directory(home / "data/tmp/upload/chunk"));
}

TEST_F(UploadStartTest, WhenTheServiceRefusesTheSecondFileExactlyItStays)
{
    enum class Route { Socket, Chunked, Sftp };
    struct Case {
        bool order;
        Route route;
    };
    for (const Case c : {Case{false, Route::Socket}, Case{true, Route::Socket}, Case{false, Route::Chunked},
                         Case{true, Route::Chunked}, Case{false, Route::Sftp}, Case{true, Route::Sftp}}) {
        const char* routeName[] = {" socket", " chunked", " sftp"};
        SCOPED_TRACE(std::string(c.order ? "order" : "release") + routeName[static_cast<int>(c.route)]);
        // The accelerated rows come last: without sshd the rows before them still count.
        if (c.route == Route::Sftp && !UseSftpRoute()) GTEST_SKIP() << "the accelerated route needs root and sshd";
        service.reset();
        answerer.Clear();
        settings.is_advertising = c.order;
        MakePage(c.order);
        std::vector<std::string> paths;
        if (c.route == Route::Chunked) {
            UseProxyPassword("s3cret");
            // Only the second file has a second chunk, and that chunk is refused every time.
            paths = {AddRow("One", 1000), AddRow("Two", kUploadChunkSize + 10), AddRow("Three", 1000)};
            service.setUploadFaults({{"refuse_chunk", {{"index", 2}, {"times", 5}}}});
        } else {
            ConnectToLocalService(service);
            paths = {AddRow("One", 1000), AddRow("Two", 2000), AddRow("Three", 3000)};
            if (c.route == Route::Socket)
                service.setSocketUploadFaults({{"refuse_commit", {false, true, false}}});
            else  // the second file is not taken when it is announced
                RefuseAcceleratedAssets(service, {page->Model().Text(1, kUploadAssetGuid)});
        }
        Upload();
        EXPECT_TRUE(runningSeen);
        EXPECT_EQ(
            refusalsWhileRunning,
            std::vector<std::string>{c.order ? "You are in the process of creating an order. Please cancel before "
                                               "continuing."
                                             : "You are in the process of creating a release. Please cancel "
                                               "before continuing."});
        ASSERT_EQ(ListedPaths(), std::vector<std::string>{paths[1]});
        EXPECT_EQ(page->FileList()->topLevelItem(0)->text(kUploadDisplayName).toStdString(), "Two - Local Band");
        EXPECT_EQ(answerer.Texts(), std::vector<std::string>{"Some files failed to upload, they have been left in the "
                                                             "upload window. Please review & attempt to re-upload. " +
                                                             kSupport});
        EXPECT_EQ(page->Model().CurrentRow(), 0);
        for (const std::string& path : paths) EXPECT_TRUE(std::filesystem::exists(path));
    }
}

// A file whose commit went out but got no answer stays listed on either
// page, marked possibly uploaded and named in the message; uploading it
// again asks first: No sends nothing, Yes sends it once more.
TEST_F(UploadStartTest, AnUnansweredCommitIsNamedMarkedAndAskedAboutBeforeItGoesAgain)
{
    for (const bool chunked : {false, true}) {
        for (const bool order : {false, true}) {
            SCOPED_TRACE(std::string(order ? "order" : "release") + (chunked ? " chunked" : " socket"));
            service.reset();
            answerer.Clear();
            answerer.SetAnswer(true);
            settings.is_advertising = order;
            MakePage(order);
            const auto commits = [&] {
                return chunked ? service.requestsOf("CommitUploadNew").size() : SocketRequests("commitAsset").size();
            };
            std::vector<std::string> paths;
            if (chunked) {
                UseProxyPassword("s3cret");
                paths = {AddRow("One", 1000), AddRow("Two", 2000)};
                service.dropReply("CommitUploadNew");  // the first file's
            } else {
                ConnectToLocalService(service);
                paths = {AddRow("One", 1000), AddRow("Two", 2000)};
                service.setSocketUploadFaults({{"drop_commit", {true, false}}});
            }
            Upload();
            ASSERT_EQ(ListedPaths(), std::vector<std::string>{paths[0]});
            EXPECT_TRUE(page->Model().PossiblyUploaded(0));
            EXPECT_EQ(page->FileList()->topLevelItem(0)->text(kUploadDisplayName).toStdString(),
                      "One - Local Band (possibly uploaded)");
            EXPECT_EQ(page->Model().Text(0, kUploadDisplayName), "One - Local Band");
            EXPECT_EQ(answerer.Texts(),
                      std::vector<std::string>{UnconfirmedFilesText({"One - Local Band"}) + " " + kSupport})
                << "the only file that did not arrive may be on the service: nothing tells to upload it again";
            EXPECT_EQ(commits(), 2u) << "never sent again by the program";

            const std::string question = ReuploadQuestion({"One - Local Band"});
            answerer.Clear();
            answerer.SetAnswer(false);
            Upload();
            EXPECT_EQ(answerer.Texts(), std::vector<std::string>{question});
            EXPECT_EQ(commits(), 2u) << "No sends nothing";
            EXPECT_EQ(ListedPaths(), std::vector<std::string>{paths[0]});

            answerer.Clear();
            answerer.SetAnswer(true);
            Upload();
            EXPECT_EQ(answerer.Texts(), std::vector<std::string>{question});
            EXPECT_EQ(commits(), 3u);
            EXPECT_TRUE(ListedPaths().empty());
        }
    }
}

// One file's commit unanswered and another's refused, on either web route:
// each paragraph of the message names its own file, and only the refused
// one is told to upload again.
TEST_F(UploadStartTest, AnUnansweredAndARefusedCommitAreEachNamedInTheirOwnParagraph)
{
    for (const bool chunked : {false, true}) {
        SCOPED_TRACE(chunked ? "chunked" : "socket");
        service.reset();
        answerer.Clear();
        answerer.SetAnswer(true);
        MakePage(false);
        std::vector<std::string> paths;
        if (chunked) {
            UseProxyPassword("s3cret");
            paths = {AddRow("One", 1000), AddRow("Two", 2000), AddRow("Three", 3000)};
            service.dropReply("CommitUploadNew");
            service.setReply("CommitUploadNew", "<Error><ErrorCode>FILE_HASH_MISMATCH</ErrorCode></Error>", 200, true,
                             1);
        } else {
            ConnectToLocalService(service);
            paths = {AddRow("One", 1000), AddRow("Two", 2000), AddRow("Three", 3000)};
            service.setSocketUploadFaults(
                {{"drop_commit", {true, false, false}}, {"refuse_commit", {false, true, false}}});
        }
        Upload();
        EXPECT_EQ(ListedPaths(), (std::vector<std::string>{paths[0], paths[1]}));
        EXPECT_EQ(answerer.Texts(),
                  std::vector<std::string>{"Some files failed to upload (\"Two - Local Band\"), they "
                                           "have been left in the upload window. Please review & "
                                           "attempt to re-upload. " +
                                           kSupport + "\n\n" + UnconfirmedFilesText({"One - Local Band"})});
    }
}

// A file whose commit the service refused stays listed on either page and
// follows its one staged copy: the next upload sends that copy, commits the
// file once and leaves nothing for the next log-in to offer.
TEST_F(UploadStartTest, AFileThatFailedOverSftpIsSentAgainFromItsOneCopy)
{
    if (!UseSftpRoute()) GTEST_SKIP() << "needs root and sshd";
    for (const bool order : {false, true}) {
        SCOPED_TRACE(order ? "order" : "release");
        service.reset();
        answerer.Clear();
        settings.is_advertising = order;
        MakePage(order);
        const std::vector<std::string> paths = {AddRow("One", 5000), AddRow("Two", 6000)};
        const std::string guid = page->Model().Text(0, kUploadAssetGuid);
        service.setReply("CommitUploadNew", "<Error><ErrorCode>FILE_HASH_MISMATCH</ErrorCode></Error>", 200, true, 1);
        Upload();
        const std::vector<StagedUpload> staged = FindStagedUploads(home.path());
        ASSERT_EQ(staged.size(), 1u);
        EXPECT_EQ(staged[0].assetGuid, guid);
        EXPECT_EQ(ListedPaths(), std::vector<std::string>{staged[0].stagedPath});

        answerer.Clear();
        Upload();
        EXPECT_TRUE(ListedPaths().empty());
        EXPECT_TRUE(answerer.Texts().empty());
        EXPECT_FALSE(page->FindIncompleteAsperaUploads()) << "a committed file is never offered again";
        std::vector<std::string> committed;
        for (const auto& commit : service.requestsOf("CommitUploadNew"))
            committed.push_back(commit["form"]["uploadGuid"][0]);
        // Refused, the other file, then this one from its copy.
        ASSERT_EQ(committed.size(), 3u);
        EXPECT_EQ(committed[0], guid);
        EXPECT_NE(committed[1], guid);
        EXPECT_EQ(committed[2], guid);
        for (const std::string& path : paths) EXPECT_TRUE(std::filesystem::exists(path));
    }
}

// Over SFTP, a file whose commit the service carried out but never answered
// (the connection closed once the request was read) stays listed at the
// user's file, marked possibly uploaded and named in the message; it leaves
// no copy for the next log-in to offer, and goes again only after a yes.
TEST_F(UploadStartTest, AnUnansweredCommitOverSftpIsNamedMarkedAndNeverOfferedAtLogIn)
{
    if (!UseSftpRoute()) GTEST_SKIP() << "needs root and sshd";
    MakePage(false);
    const std::vector<std::string> paths = {AddRow("One", 5000), AddRow("Two", 6000)};
    service.dropReply("CommitUploadNew");
    Upload();
    ASSERT_EQ(ListedPaths(), std::vector<std::string>{paths[0]});
    EXPECT_TRUE(page->Model().PossiblyUploaded(0));
    ASSERT_EQ(answerer.Texts().size(), 1u);
    EXPECT_NE(answerer.Texts()[0].find(UnconfirmedFilesText({"One - Local Band"})), std::string::npos)
        << answerer.Texts()[0];
    EXPECT_EQ(service.requestsOf("CommitUploadNew").size(), 2u);
    EXPECT_TRUE(FindStagedUploads(home.path()).empty());
    EXPECT_FALSE(page->FindIncompleteAsperaUploads()) << "a file the service may hold is never offered";

    answerer.Clear();
    Upload();
    EXPECT_EQ(answerer.Texts(), std::vector<std::string>{ReuploadQuestion({"One - Local Band"})});
    EXPECT_EQ(service.requestsOf("CommitUploadNew").size(), 3u);
    EXPECT_TRUE(ListedPaths().empty());
}

TEST_F(UploadStartTest, AReleaseMadeOverSftpOpensItsPageOnceAndEmptiesTheChunkFolder)
{
    if (!UseSftpRoute()) GTEST_SKIP() << "needs root and sshd";
    RecordingOpener browser;
    MakePage(false).OrganizationCombo()->setCurrentIndex(1);
    page->IdEdit()->setText("Best Of");
    for (const char* title : {"One", "Two"}) AddRow(title, 70000);
    WriteFile(home / "data/tmp/upload/chunk/7", "left");
    service.setReply("CommitRelease", "<ReleaseID>4711</ReleaseID>", 200, true, 1);
    Upload();

    EXPECT_TRUE(runningSeen);
    EXPECT_TRUE(answerer.Texts().empty());
    EXPECT_TRUE(ListedPaths().empty());
    EXPECT_EQ(page->IdEdit()->text(), "Leave blank if not a release");
    const auto releases = service.requestsOf("CommitRelease");
    ASSERT_EQ(releases.size(), 1u);
    EXPECT_NE(releases[0]["form"]["contactInfoXML"][0].get<std::string>().find("<ContactListID>42</ContactListID>"),
              std::string::npos);
    // Page 2 of the site with the new release and the chosen organisation,
    // through a private page that forwards to it (the token stays off the command line).
    const std::vector<std::string> arguments = browser.WaitForArguments();
    ASSERT_EQ(arguments.size(), 1u);
    EXPECT_EQ(arguments[0].find(kToken), std::string::npos) << arguments[0];
    const std::string address = PlenkWebPageAddress(2, settings, 4711, {}, 42);
    EXPECT_EQ(ReadFile(arguments[0]), ForwardPageText(address));
    EXPECT_TRUE(
        address.ends_with("CreateRelease2.aspx?agentTokenId=" + std::string(kToken) + "&contactListID=42&mediaID=4711"))
        << address;
    QTest::qWait(500);  // a second start would have written its record by now
    EXPECT_EQ(browser.Runs(), 1);
    EXPECT_EQ(ChunkFolderListing(), "");
    EXPECT_TRUE(std::filesystem::is_directory(home / "data/tmp/upload/chunk"));
    // The key the log-in handed over stays out of the log.
    EXPECT_FALSE(log.contains(kPassPhrase));
    EXPECT_FALSE(log.contains("PRIVATE KEY"));
}

TEST_F(UploadStartTest, AReleaseTheServiceDoesNotCommitOverSftpLeavesAnEmptyListAndSaysSo)
{
    if (!UseSftpRoute()) GTEST_SKIP() << "needs root and sshd";
    RecordingOpener browser;
    MakePage(false);
    page->IdEdit()->setText("Best Of");
    for (const char* title : {"One", "Two"}) AddRow(title, 5000);
    service.setReply("CommitRelease", "ERROR", 200, true, 1);
    Upload();

    EXPECT_TRUE(runningSeen);
    EXPECT_EQ(service.requestsOf("CommitUploadNew").size(), 2u);  // both files arrived
    EXPECT_EQ(service.requestsOf("CommitRelease").size(), 1u);
    EXPECT_TRUE(ListedPaths().empty());
    EXPECT_EQ(answerer.Texts(), std::vector<std::string>{
                                    "The release could not be created but the files have been uploaded. " + kSupport});
    EXPECT_TRUE(log.contains("PLENK Manager: DLGUploadAsset: ASPERA: Failed to Commit the Release")) << log.all();
    QTest::qWait(500);  // a browser started by mistake has written its record by now
    EXPECT_FALSE(browser.Ran());
}

TEST_F(UploadStartTest, AnOrderWithoutItsRequiredValuesIsNotSent)
{
    settings.is_advertising = 1;
    MakePage(true);
    AddRow("Spot", 1000);
    page->SetRowText(0, kOrderAdId, "AB 12");
    Upload();
    EXPECT_FALSE(runningSeen);
    EXPECT_EQ(answerer.Texts(), std::vector<std::string>{kInvalidIsciMessage});
    EXPECT_EQ(page->Model().RowCount(), 1);
    EXPECT_TRUE(service.requests().empty());

    // Mended: AB12 with its spot title goes.
    answerer.Clear();
    page->SetRowText(0, kOrderAdId, "AB12");
    Upload();
    EXPECT_TRUE(runningSeen);
    EXPECT_TRUE(answerer.Texts().empty());
    EXPECT_EQ(page->Model().RowCount(), 0);
}

TEST_F(UploadStartTest, OrderEditInfoLoadsEveryRowAndWritesTheEditorsValuesBack)
{
    settings.is_advertising = 1;
    settings.ad_length_qualifier = 1;  // the editor works out the time codes of a video spot it shows
    MakePage(true);
    const auto addOrderRow = [&](const OrderFileMetaData& file, const std::string& shown) {
        std::vector<std::string> texts(kOrderListColumnCount);
        WriteBackOrderRow(file, [&](int column, const std::string& text) { texts[column] = text; });
        texts[kOrderDisplayName] = shown;
        texts[kOrderPath] = home / ("files/" + shown);
        page->AddRow(texts);
    };
    OrderFileMetaData jingle = OrderFile("15", "Jingle");
    jingle.Brand.clear();
    addOrderRow(OrderVideoSpot("ABC1"), "clip - Unknown");
    addOrderRow(jingle, "jingle - Unknown");
    addOrderRow(OrderFile("14", "Rate card"), "ratecard");
    page->SelectRow(0);

    int loaded = -1;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        CDlgUploadMetaDataAdvertising* editor = nullptr;
        for (QWidget* window : QApplication::topLevelWidgets())
            if (auto* found = qobject_cast<CDlgUploadMetaDataAdvertising*>(window); found && found->isVisible())
                editor = found;
        if (!editor) return;
        poll.stop();
        loaded = editor->Arrays().FileCount;
        editor->OnOK();
        if (editor->isVisible()) editor->OnCancelButton();  // refused: fail instead of waiting forever
    });
    poll.start(20);
    static_cast<CDlgUploadAdvertising&>(*page).OnEditInfo();

    EXPECT_EQ(loaded, 3);
    EXPECT_EQ(page->Model().Text(0, kOrderDisplayName), "Spot ABC1 - Brand");
    EXPECT_EQ(page->FileList()->topLevelItem(0)->text(kOrderDisplayName).toStdString(), "Spot ABC1 - Brand");
    EXPECT_EQ(page->Model().Text(0, kOrderTimecodesSet), "1");  // the video spot was shown
    EXPECT_EQ(page->Model().Text(1, kOrderDisplayName), "jingle - Unknown");
    EXPECT_EQ(page->Model().Text(2, kOrderDisplayName), "Rate card");
    EXPECT_EQ(page->Model().Text(2, kOrderPath), home / "files/ratecard");
}
