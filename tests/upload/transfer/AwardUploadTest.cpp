// The ZEPH and HOLVEN award uploads against the local service: its web
// operations and its two single-connection upload servers.
#include "core/settings/SettingsFile.h"
#include "core/util/Utility.h"
#include "tests/upload/transfer/UploadFixture.h"
#include "upload/metadata/UpperCamelElements.h"
#include "upload/transfer/AwardFolder.h"
#include "upload/transfer/AwardUploadThread.h"

#include <filesystem>
#include <gmock/gmock.h>

using namespace plenk;
using namespace plenk::test;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

class AwardUploadTest : public UploadTest {
protected:
    void SetUp() override
    {
        UploadTest::SetUp();
        ASSERT_TRUE(EnsureHomeLayout(home.path()));
        settings.upload_socket_host = "127.0.0.1";
        settings.upload_socket_port = std::to_string(service.awardPort());
        settings.upload_nonprocess_socket_host = "127.0.0.1";
        settings.upload_nonprocess_socket_port = std::to_string(service.awardNonProcessPort());
        UseAwardFolder(award);
    }

    void UseAwardFolder(const std::string& folder)
    {
        ASSERT_TRUE(WriteConfigValue(home.path(), "plenk_award_upload_path", folder));
    }

    static UploadWorkers Workers()
    {
        AwardSocketTimings timings;
        timings.connect = std::chrono::seconds(5);
        timings.receive = std::chrono::seconds(10);
        timings.restartPause = std::chrono::milliseconds(50);
        UploadWorkers workers;
        workers.zeph = [timings](UploadProgress& p) { ZephUploadThread(p, timings); };
        workers.holven = [timings](UploadProgress& p) { HolvenUploadThread(p, timings); };
        workers.holvenStart = HolvenStartRefusal;
        return workers;
    }

    int RunZeph(const std::function<void(UploadProgress&)>& whileRunning = {})
    {
        settings.is_zeph = 1;
        return RunUpload(Workers(), UploadPath::Zeph, false, whileRunning);
    }

    // A release document (sent over the award sender, to the non-process server).
    std::string AddDocument(const std::string& name, long long size)
    {
        const std::string path = AddFile(name, size);
        arrays->FileFormats[fileCount - 1] = "PDF";
        arrays->FileMetaTypeIds[fileCount - 1] = "2431";
        return path;
    }

    // Every path below the folder, sorted.
    static std::string Listing(const std::string& folder) { return RunCommand("find '" + folder + "' | sort"); }

    std::string AssetOfCommit(const nlohmann::json& commit) const { return commit["form"]["uploadGuid"][0]; }

    TempDir outside;  // the award folder's parent: nothing may appear here
    std::string award = outside / "award";
};

TEST_F(AwardUploadTest, ZephWavIsCommittedAndMovedUnderTheReturnedName)
{
    const std::string wav = AddFile("entry.wav", 300000);
    const std::string md5 = Md5sum(wav);
    std::filesystem::create_directory(award);

    EXPECT_EQ(RunZeph(), kUploadAllNoRelease) << log.all();
    EXPECT_TRUE(service.requestsOf("award_upload_request").empty());
    const auto saved = service.requestsOf("SaveAssetMetaData");
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0]["form"]["assetTotalChunks"][0], "0");
    EXPECT_EQ(saved[0]["form"]["assetHash"][0], md5);
    EXPECT_THAT(saved[0]["form"]["assetMetadataXml"][0].get<std::string>(),
                HasSubstr("<title><![CDATA[entry.wav]]></title>"));
    const auto commits = service.requestsOf("CommitUploadZeph");
    ASSERT_EQ(commits.size(), 1u);
    EXPECT_EQ(commits[0]["form"]["referenceID"][0], "Best Of");
    EXPECT_EQ(AssetOfCommit(commits[0]), saved[0]["form"]["assetToken"][0]);
    EXPECT_TRUE(service.requestsOf("CommitUploadZephForce").empty());

    EXPECT_FALSE(std::filesystem::exists(wav));
    EXPECT_EQ(Md5sum(award + "/ZEPH_Best Of.wav"), md5);
    EXPECT_EQ(progress->FileUploadResults()[0], kFileResultUploaded);
    EXPECT_EQ(view->rowTexts[0], "Uploaded");
}

TEST_F(AwardUploadTest, AWorkerThatThrowsOnItsFirstFileEndsTheWindowWithEveryFileFailed)
{
    AddFile("one.wav", 1000);
    AddFile("two.wav", 1000);
    settings.is_zeph = 1;
    UploadWorkers workers;
    workers.zeph = [](UploadProgress& p) {
        p.SetCurrentFile(0);
        throw std::runtime_error("the first file could not be read");
    };

    EXPECT_EQ(RunUpload(std::move(workers), UploadPath::Zeph, false, {}, 100), kUploadSomeFailed);
    EXPECT_EQ(progress->FileUploadResults()[0], kFileResultFailed);
    EXPECT_EQ(progress->FileUploadResults()[1], kFileResultFailed);
}

// A name that is not a plain file name of the award folder is never used,
// a file the folder already holds is never written over, and a move that
// fails is no success: the file stays where it is and nothing appears
// anywhere else. It was committed all the same: it counts as uploaded, and
// the one message at the end says so, names the folder and the name and
// asks for no upload again.
TEST_F(AwardUploadTest, ACommittedFileTheAwardFolderCannotTakeIsUploadedNotFailed)
{
    const std::string wav = AddFile("entry.wav", 70000);
    const std::string md5 = Md5sum(wav);
    std::filesystem::create_directories(award + "/taken.wav/inside");  // a folder where the file should go
    WriteFile(award + "/earlier.wav", "an earlier entry");             // an earlier upload of that name
    const char* unsafe = "is not a plain name inside the award upload folder";
    struct Case {
        const char* name;
        const char* shownName;  // as the message names it
        const char* logText;
        const char* why;
    } cases[] = {
        {"../x", "", unsafe, "not a plain file name"},
        {"a/b", "", unsafe, "not a plain file name"},
        {"..", "", unsafe, "not a plain file name"},
        {"taken.wav", "taken.wav", "already holds that name", "already holds a file or folder of that name"},
        {"earlier.wav", "earlier.wav", "already holds that name", "already holds a file or folder of that name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service.reset();
        log.clear();
        service.setReply("CommitUploadZeph", std::string("<Filename>") + c.name + "</Filename>", 200, true, 1);
        const std::string before = Listing(outside.path()) + Listing(home / "files");

        EXPECT_EQ(RunZeph(), kUploadAllNoRelease);
        EXPECT_EQ(Listing(outside.path()) + Listing(home / "files"), before);
        EXPECT_EQ(Md5sum(wav), md5);
        EXPECT_EQ(service.requestsOf("CommitUploadZeph").size(), 1u);
        EXPECT_TRUE(service.requestsOf("AbortUploadNew").empty());
        EXPECT_EQ(view->rowTexts[0], "Uploaded");
        EXPECT_EQ(progress->FileUploadResults()[0], kFileResultUploaded);
        EXPECT_TRUE(log.contains(c.logText));
        EXPECT_EQ(ReadFile(award + "/earlier.wav"), "an earlier entry");
        ASSERT_EQ(view->messages.size(), 1u);
        const std::string& message = view->messages[0];
        for (const std::string& named :
             {std::string("\"Local Band - entry.wav\" has been uploaded to PLENK"), "\"" + award + "/\"",
              std::string(c.why), "left at \"" + wav + "\"", std::string("no need to upload it again")})
            EXPECT_THAT(message, HasSubstr(named));
        if (*c.shownName) {
            EXPECT_THAT(message, HasSubstr(std::string("under the name \"") + c.shownName + "\""));
        }
        EXPECT_THAT(message, ::testing::Not(HasSubstr("failed")));
    }
}

// The shipped default names no folder (never the file system's root), and
// a folder that cannot be made is not used: the file that needs a move stays
// where it is, uploaded. A box asks at once that the folder be created, and
// the last one tells that the file is uploaded and not placed.
TEST_F(AwardUploadTest, UnusableAwardFolderLeavesTheCommittedFileWhereItIs)
{
    const std::string wav = AddFile("entry.wav", 5000);
    for (const std::string& folder : {std::string(), outside / "missing/award"}) {
        SCOPED_TRACE(folder);
        UseAwardFolder(folder);
        EXPECT_EQ(RunZeph(), kUploadAllNoRelease);
        ASSERT_EQ(view->messages.size(), 2u);
        EXPECT_THAT(view->messages[0], StartsWith("The directory " + folder));
        EXPECT_THAT(view->messages[0], HasSubstr(" is not available, please create to continue."));
        EXPECT_THAT(view->messages[1], HasSubstr("\"Local Band - entry.wav\" has been uploaded to PLENK, but it could not "
                                                 "be placed in the award folder"));
        EXPECT_THAT(view->messages[1], HasSubstr("the folder is not available"));
        EXPECT_EQ(view->rowTexts[0], "Uploaded");
        EXPECT_EQ(progress->FileUploadResults()[0], kFileResultUploaded);
        EXPECT_TRUE(std::filesystem::exists(wav));
        EXPECT_FALSE(std::filesystem::exists(outside / "missing"));
    }
}

TEST_F(AwardUploadTest, ZephScoreGoesOverTheNonProcessServerAndIsForced)
{
    const std::string pdf = AddDocument("SCORE.PDF", 3 * 65536 + 77);
    std::filesystem::create_directory(award);

    EXPECT_EQ(RunZeph(), kUploadAllNoRelease) << log.all();
    const auto blocks = service.requestsOf("award_upload_request");
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0]["server"], "nonprocess");
    const auto stored = service.requestsOf("award_upload_stored");
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]["server"], "nonprocess");
    EXPECT_EQ(stored[0]["md5"], Md5sum(pdf));
    const auto forced = service.requestsOf("CommitUploadZephForce");
    ASSERT_EQ(forced.size(), 1u);
    EXPECT_EQ(AssetOfCommit(forced[0]), service.requestsOf("SaveAssetMetaData")[0]["form"]["assetToken"][0]);
    EXPECT_TRUE(service.requestsOf("CommitUploadZeph").empty());
    EXPECT_TRUE(std::filesystem::exists(pdf));
    EXPECT_TRUE(std::filesystem::is_empty(award));

    // The block as it arrived: 2,048 bytes, the text ending "\r\n\r\n", then zero bytes.
    const std::string block = blocks[0]["block_file"];
    EXPECT_EQ(RunCommand("wc -c < '" + block + "'"), "2048\n");
    const std::string text = blocks[0]["text"];
    const std::string tail =
        RunCommand("xxd -p -s " + std::to_string(text.size() - 4) + " '" + block + "' | tr -d '\\n'");
    EXPECT_EQ(tail, "0d0a0d0a" + std::string(2 * (2048 - text.size()), '0'));
}

TEST_F(AwardUploadTest, HolvenSendsTheReleaseOnceAndCommitsItsMediaIds)
{
    std::vector<std::string> md5s;
    for (const char* name : {"one.wav", "two.wav", "three.wav"}) md5s.push_back(Md5sum(AddFile(name, 90000)));
    for (int i = 1; i <= 3; ++i)
        service.setReply(
            "CommitUploadHolven",
            "<Filename>N-" + std::to_string(i) + ".wav</Filename><MediaID>700" + std::to_string(i) + "</MediaID>", 200,
            true, 1);
    settings.is_holven = 1;
    ASSERT_FALSE(std::filesystem::exists(award));

    EXPECT_EQ(RunUpload(Workers(), UploadPath::Holven, false), kUploadAllNoRelease) << log.all();
    const auto all = service.requests();
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all[0]["operation"], "SaveReleaseMetaData");
    const auto release = service.requestsOf("SaveReleaseMetaData");
    ASSERT_EQ(release.size(), 1u);
    EXPECT_EQ(release[0]["form"]["releaseXml"][0], BuildHolvenReleaseElement("Best Of"));
    const auto saved = service.requestsOf("SaveAssetMetaData");
    ASSERT_EQ(saved.size(), 3u);
    EXPECT_THAT(saved[0]["form"]["assetMetadataXml"][0].get<std::string>(),
                HasSubstr("<Audio><Title>oneplenk46wav</Title>"));
    EXPECT_EQ(service.requestsOf("CommitUploadHolven").size(), 3u);
    const auto commit = service.requestsOf("CommitRelease");
    ASSERT_EQ(commit.size(), 1u);
    EXPECT_EQ(commit[0]["form"]["mediaIDs"][0], "7001,7002,7003");
    // The missing folder was created, and holds the three files under their new names.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Md5sum(award + "/N-" + std::to_string(i + 1) + ".wav"), md5s[i]);
}

// Refused release metadata fails the first file only; the later files are
// uploaded without it, and the release is committed with their media IDs.
TEST_F(AwardUploadTest, RefusedReleaseMetadataFailsTheFirstFileOnly)
{
    for (const char* name : {"one.wav", "two.wav"}) AddFile(name, 1000);
    service.setReply("SaveReleaseMetaData", "<Error>busy</Error>", 200, true, 1);
    settings.is_holven = 1;

    EXPECT_EQ(RunUpload(Workers(), UploadPath::Holven, false), kUploadSomeFailedRelease);
    EXPECT_EQ(service.requestsOf("SaveReleaseMetaData").size(), 1u);
    EXPECT_EQ(service.requestsOf("SaveAssetMetaData").size(), 1u);
    EXPECT_EQ(progress->FileUploadResults()[0], kFileResultFailed);
    EXPECT_EQ(progress->FileUploadResults()[1], kFileResultUploaded);
    const auto commit = service.requestsOf("CommitRelease");
    ASSERT_EQ(commit.size(), 1u);
    EXPECT_EQ(service.requestsOf("CommitUploadHolven").size(), 1u);
    EXPECT_EQ(commit[0]["form"]["mediaIDs"][0], "5001");
}

// The HOLVEN start checks its folder first: refused, it shows why, starts
// nothing and offers Close.
TEST_F(AwardUploadTest, HolvenStartIsRefusedWithoutAUsableFolderOrSpace)
{
    AddFile("small.wav", 1000);
    const std::string huge = home / "files/huge.wav";
    WriteFile(huge, "");
    std::filesystem::resize_file(huge, 15ll << 40);  // 15 TiB, sparse
    WriteFile(outside / "plain-file", "x");
    struct Case {
        std::string folder;
        bool withHugeFile;
        const char* message;
    } cases[] = {
        {"", false, kAwardFolderMissingMessage},
        {outside / "plain-file", false, kAwardFolderMissingMessage},
        {outside / "missing/award", false, kAwardFolderMissingMessage},
        {award, true, kAwardFolderSpaceMessage},
    };
    settings.is_holven = 1;
    for (const auto& c : cases) {
        UseAwardFolder(c.folder);
        arrays->FilePaths[1] = huge;
        fileCount = c.withHugeFile ? 2 : 1;
        view = std::make_unique<RecordingView>();
        progress = std::make_unique<UploadProgress>(*view, settings, UploadJob{arrays.get(), fileCount, false, "N-1"},
                                                    Workers(), UploadPath::Holven);
        progress->Start();
        EXPECT_EQ(view->messages, std::vector<std::string>{c.message}) << c.folder;
        EXPECT_TRUE(view->closeOffered);
        EXPECT_FALSE(progress->WorkerRunning());
        EXPECT_TRUE(view->timers.empty());
        EXPECT_EQ(view->rowTexts[0], "Queued");
        EXPECT_TRUE(service.requests().empty());
    }
}

// Digest troubles fail the file within the shortened receive time-out; a
// digest in other letter case is the same digest.
TEST_F(AwardUploadTest, DigestTroublesFailTheFileInTime)
{
    AddDocument("SCORE.PDF", 100000);
    struct Case {
        const char* name;
        nlohmann::json faults;
        int result;
    } cases[] = {
        {"closed instead of the digest", {{"digest", "close"}}, kUploadSomeFailed},
        {"stalled", {{"stall", 40}}, kUploadSomeFailed},
        {"upper-case digest", {{"digest", "upper"}}, kUploadAllNoRelease},
    };
    for (const auto& c : cases) {
        service.reset();
        service.setAwardFaults(c.faults);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(RunZeph(), c.result) << c.name << "\n" << log.all();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60)) << c.name;
        const bool passes = c.result == kUploadAllNoRelease;
        EXPECT_EQ(service.requestsOf("CommitUploadZephForce").size(), passes ? 1u : 0u) << c.name;
        EXPECT_EQ(service.requestsOf("AbortUploadNew").size(), passes ? 0u : 1u) << c.name;
    }
}

// A file whose manifest cannot be made never reaches SaveAssetMetaData; a
// refused commit fails its file without an abort.
TEST_F(AwardUploadTest, BadManifestAndRefusedCommitFailTheirFile)
{
    AddFile("unknown-kind.wav", 1000);
    arrays->FileMetaTypeIds[0] = "999";
    AddFile("refused.wav", 1000);
    service.setReply("CommitUploadZeph", "ERROR", 200, true, 1);
    std::filesystem::create_directory(award);

    EXPECT_EQ(RunZeph(), kUploadSomeFailed);
    EXPECT_EQ(service.requestsOf("SaveAssetMetaData").size(), 1u);
    EXPECT_EQ(service.requestsOf("AbortUploadNew").size(), 1u);
    EXPECT_EQ(progress->FileUploadResults()[0], kFileResultFailed);
    EXPECT_EQ(progress->FileUploadResults()[1], kFileResultFailed);
    EXPECT_TRUE(log.contains("Asset XML generated is blank"));
    EXPECT_TRUE(log.contains("WebServicesUpload: Failed to Commit Upload"));
    EXPECT_TRUE(std::filesystem::exists(arrays->FilePaths[1]));
}

// A commit answered without its success form (no name, a refusal in other
// words, HOLVEN without a media id) fails its file: result 2, row "Failed",
// the file stays where it is.
TEST_F(AwardUploadTest, ACommitWithoutItsSuccessFormFailsTheFile)
{
    struct Case {
        bool holven;
        const char* reply;
    };
    const Case cases[] = {
        {false, ""},
        {false, "<Result>Refused</Result>"},
        {false, "<Status>REJECTED: duplicate entry</Status>"},
        {false, "<Filename></Filename>"},
        {true, ""},
        {true, "<Result>Refused</Result>"},
        {true, "<Filename>HOLVEN_1.wav</Filename><MediaID></MediaID>"},
        // Blank values name nothing, and a media id is one id.
        {false, "<Filename> </Filename>"},
        {true, "<Filename> </Filename><MediaID>7</MediaID>"},
        {true, "<Filename>HOLVEN_1.wav</Filename><MediaID> </MediaID>"},
        {true, "<Filename>HOLVEN_1.wav</Filename><MediaID>7,8</MediaID>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.holven ? "HOLVEN " : "ZEPH ") + c.reply);
        service.reset();
        fileCount = 0;
        AddFile("refused.wav", 1000);
        AddFile("taken.wav", 1000);
        std::filesystem::remove_all(award);
        std::filesystem::create_directory(award);
        const char* operation = c.holven ? "CommitUploadHolven" : "CommitUploadZeph";
        service.setReply(operation, c.reply, 200, true, 1);
        settings.is_holven = c.holven;
        settings.is_zeph = !c.holven;
        const int result = RunUpload(Workers(), c.holven ? UploadPath::Holven : UploadPath::Zeph, c.holven);
        EXPECT_EQ(result, c.holven ? kUploadSomeFailedRelease : kUploadSomeFailed);
        EXPECT_EQ(progress->FileUploadResults()[0], kFileResultFailed);
        EXPECT_EQ(progress->FileUploadResults()[1], kFileResultUploaded);
        EXPECT_EQ(view->rowTexts[0], "Failed");
        EXPECT_TRUE(std::filesystem::exists(arrays->FilePaths[0]));
        EXPECT_FALSE(std::filesystem::exists(award + "/ "));
        EXPECT_EQ(service.requestsOf(operation).size(), 2u);
        // The file committed after the refusal is placed in a release all the same, under its one id.
        const auto releases = service.requestsOf("CommitRelease");
        ASSERT_EQ(releases.size(), c.holven ? 1u : 0u);
        if (c.holven) {
            EXPECT_THAT(releases[0]["form"]["mediaIDs"][0].get<std::string>(), ::testing::MatchesRegex("[0-9]+"));
        }
    }
}

// However the run ended (a refused commit, a refusal and then a cancel, a
// document whose transfer failed between two audio files), every file
// committed with a media ID is named in a release commit; a refused release
// commit is reported.
TEST_F(AwardUploadTest, HolvenCommittedFilesAreAlwaysPlacedInARelease)
{
    const std::string refused = "<Error>refused</Error>";
    const auto holvenCommit = [](const std::string& mediaId) {
        return "<Filename>N-" + mediaId + ".wav</Filename><MediaID>" + mediaId + "</MediaID>";
    };
    struct Case {
        const char* name;
        std::vector<std::string> files;          // "wav", or "pdf" for a document
        std::vector<std::string> commitReplies;  // CommitUploadHolven, in order
        int cancelAt;                            // the file during whose registration the user cancels; -1 none
        const char* mediaIds;                    // the release commit's list
    };
    const Case cases[] = {
        {"the second commit refused",
         {"wav", "wav", "wav"},
         {holvenCommit("601"), refused, holvenCommit("603")},
         -1,
         "601,603"},
        {"a refusal, then a cancel", {"wav", "wav", "wav", "wav"}, {holvenCommit("601"), refused}, 2, "601"},
        {"a document's transfer failed",
         {"wav", "pdf", "wav"},
         {holvenCommit("601"), holvenCommit("603")},
         -1,
         "601,603"},
    };
    for (const Case& c : cases) {
        for (bool releaseRefused : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (releaseRefused ? ", release commit refused" : ""));
            service.reset();
            log.clear();
            fileCount = 0;
            std::filesystem::remove_all(award);
            for (std::size_t i = 0; i < c.files.size(); ++i) {
                const std::string name = "f" + std::to_string(i);
                if (c.files[i] == "pdf")
                    AddDocument(name + ".PDF", 70000);
                else
                    AddFile(name + ".wav", 1000);
            }
            for (const std::string& reply : c.commitReplies)
                service.setReply("CommitUploadHolven", reply, 200, true, 1);
            service.setAwardFaults({{"digest", "wrong"}});  // a document's transfer never passes
            if (c.cancelAt >= 0) service.setReply("SaveAssetMetaData", "<Success>true</Success>", 200, true, 0, 1.0);
            if (releaseRefused) service.setReply("CommitRelease", refused, 200, true, 1);
            settings.is_holven = 1;
            const int result = RunUpload(Workers(), UploadPath::Holven, false, [&](UploadProgress& p) {
                if (p.CurrentFile() == c.cancelAt && !p.CancelRequested()) p.OnCancelUploads();
            });
            EXPECT_EQ(result, releaseRefused ? kUploadReleaseNotCommitted : kUploadSomeFailedRelease) << log.all();
            const auto releases = service.requestsOf("CommitRelease");
            EXPECT_EQ(releases.size(), 1u);
            if (!releases.empty()) {
                EXPECT_EQ(releases[0]["form"]["mediaIDs"][0], c.mediaIds);
            }
        }
    }
}

// Cancel while the second HOLVEN file registers, then upload the row left
// listed: each committed file is in a release, the first one's made at the
// cancel's end.
TEST_F(AwardUploadTest, HolvenFilesCommittedBeforeACancelAreInARelease)
{
    for (const char* name : {"one.wav", "two.wav"}) AddFile(name, 1000);
    for (int i = 1; i <= 2; ++i)
        service.setReply("CommitUploadHolven",
                         "<Filename>N-" + std::to_string(i) + ".wav</Filename><MediaID>700" + std::to_string(i) +
                             "</MediaID>",
                         200, true, 1);
    // Each registration waits, so the cancel lands inside the second one.
    service.setReply("SaveAssetMetaData", "<Success>true</Success>", 200, true, 0, 1.0);
    settings.is_holven = 1;
    const int cancelled = RunUpload(Workers(), UploadPath::Holven, false, [](UploadProgress& p) {
        if (p.CurrentFile() == 1 && !p.CancelRequested()) p.OnCancelUploads();
    });
    EXPECT_EQ(cancelled, kUploadCancelled) << log.all();
    EXPECT_EQ(progress->FileUploadResults()[0], kFileResultUploaded);
    EXPECT_EQ(progress->FileUploadResults()[1], kFileResultCancelled);
    auto releases = service.requestsOf("CommitRelease");
    ASSERT_EQ(releases.size(), 1u);
    EXPECT_EQ(releases[0]["form"]["mediaIDs"][0], "7001");

    // The page keeps the row that was not committed.
    arrays->FilePaths[0] = arrays->FilePaths[1];
    arrays->FileTitles[0] = arrays->FileTitles[1];
    arrays->FileSizes[0] = arrays->FileSizes[1];
    fileCount = 1;
    EXPECT_EQ(RunUpload(Workers(), UploadPath::Holven, false), kUploadAllNoRelease) << log.all();
    releases = service.requestsOf("CommitRelease");
    ASSERT_EQ(releases.size(), 2u);
    EXPECT_EQ(releases[1]["form"]["mediaIDs"][0], "7002");
    EXPECT_EQ(service.requestsOf("CommitUploadHolven").size(), 2u);
}

// A release commit the service refuses ends the window as the accelerated
// window ends it, after a whole upload and after a cancel alike.
TEST_F(AwardUploadTest, ARefusedReleaseCommitIsReported)
{
    for (bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "after a cancel" : "after every file");
        service.reset();
        log.clear();
        fileCount = 0;
        for (const char* name : {"one.wav", "two.wav"}) AddFile(name, 1000);
        std::filesystem::remove_all(award);
        service.setReply("SaveAssetMetaData", "<Success>true</Success>", 200, true, 0, cancel ? 1.0 : 0);
        service.setReply("CommitRelease", "<Error>refused</Error>", 200, true, 1);
        settings.is_holven = 1;
        const int result = RunUpload(Workers(), UploadPath::Holven, false, [cancel](UploadProgress& p) {
            if (cancel && p.CurrentFile() == 1 && !p.CancelRequested()) p.OnCancelUploads();
        });
        EXPECT_EQ(result, kUploadReleaseNotCommitted);
        EXPECT_EQ(service.requestsOf("CommitRelease").size(), 1u);
        EXPECT_TRUE(log.contains("WEBSERVICES: Failed to Commit Upload"));
    }
}

// A cancel while the second of three documents is on its way: that one is
// aborted, the third never reaches the service, the window ends cancelled.
TEST_F(AwardUploadTest, ACancelDuringTheSecondFileStopsTheRest)
{
    for (const char* name : {"A.PDF", "B.PDF", "C.PDF"}) AddDocument(name, 70000);
    service.setAwardFaults({{"stall", 1}});  // each reply waits, so the cancel lands inside the second exchange
    bool asked = false;
    const int result = RunZeph([&](UploadProgress& p) {
        if (!asked && service.requestsOf("award_upload_request").size() >= 2) {
            p.OnCancelUploads();
            asked = true;
        }
    });
    EXPECT_EQ(result, kUploadCancelled) << log.all();
    EXPECT_EQ(progress->FileUploadResults()[0], kFileResultUploaded);
    EXPECT_EQ(progress->FileUploadResults()[1], kFileResultCancelled);
    EXPECT_EQ(progress->FileUploadResults()[2], kFileResultCancelled);
    EXPECT_EQ(service.requestsOf("SaveAssetMetaData").size(), 2u);
    EXPECT_EQ(service.requestsOf("CommitUploadZephForce").size(), 1u);
    const auto aborted = service.requestsOf("AbortUploadNew");
    ASSERT_EQ(aborted.size(), 1u);
    EXPECT_EQ(AssetOfCommit(aborted[0]), service.requestsOf("SaveAssetMetaData")[1]["form"]["assetToken"][0]);
}

}  // namespace

// The path a returned name gets, its name cut as the move cuts it, must
// stay in the award folder.
TEST(AwardTargetPath, OnlyPlainNamesThatStayInTheFolder)
{
    TempDir root;
    const std::string folder = root / "award/";
    const std::string longFolder = root / (std::string(270, 'd') + "/");
    const std::string longName = std::string(240, 'n') + ".wav";  // a file name that fits, in a path over 260
    struct Case {
        std::string folder, name, expected;
    } cases[] = {
        {folder, "ZEPH_17.wav", folder + "ZEPH_17.wav"},
        {folder, longName, CutToPathLimit(folder + longName)},
        {folder, std::string(300, 'n') + ".wav", ""},  // no file name can be that long
        {folder, "../x", ""},
        {folder, "a/b", ""},
        {folder, "..", ""},
        {folder, ".", ""},
        {folder, "", ""},
        {folder, "tab\tname.wav", ""},
        // A folder whose own name is over 255 bytes can hold nothing.
        {longFolder, "entry.wav", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(AwardTargetPath(c.folder, c.name), c.expected) << c.name;
    EXPECT_EQ(CutToPathLimit(folder + longName).rfind(folder, 0), 0u);
}
