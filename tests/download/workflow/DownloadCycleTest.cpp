#include "core/http/HttpComm.h"
#include "core/http/UrlText.h"
#include "core/util/Utility.h"
#include "download/processing/DownloadItemState.h"
#include "download/processing/DownloadProcessing.h"
#include "download/processing/HandedCopies.h"
#include "download/processing/HandedDeliveries.h"
#include "download/processing/UserCopyMoveRules.h"
#include "tests/download/processing/ProcessingFixture.h"
#include "tests/download/processing/ScriptedWatermarkEngine.h"
#include "tests/download/workflow/CycleFixture.h"
#include "tests/support/ServerProcess.h"
#include "tests/support/SshServer.h"

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fcntl.h>
#include <regex>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>

using namespace plenk;
using namespace plenk::test;

namespace {

const std::string kProcessingPending = "You cannot cancel files that are currently being processed!";

bool Contains(const std::vector<std::string>& list, const std::string& text)
{
    return std::find(list.begin(), list.end(), text) != list.end();
}

std::string MakeVideo(const std::string& path)
{
    int status = -1;
    RunCommand(
        "ffmpeg -loglevel error -y -f lavfi -i testsrc=size=160x120:rate=25 -t 1 -pix_fmt yuv420p '" + path + "' 2>&1",
        &status);
    EXPECT_EQ(status, 0);
    return path;
}

// WAV, MP3 and a video, made by the real tools and served by the socket
// server (and the CDN or the SFTP host for the video).
class ThreeDeliveriesTest : public CycleTest {
protected:
    void SetUp() override
    {
        CycleTest::SetUp();
        MakeWav(served / "song.wav", 2);
        MakeMp3(served / "song.mp3", 2);
        MakeVideo(served / "clip.mp4");
    }

    void TearDown() override
    {
        processing.reset();
        CycleTest::TearDown();
    }

    // The real processing worker in place of the stand-in.
    void UseRealProcessing()
    {
        options.mediaLibraryFolder = home / "library";
        processor.reset();
        processing = std::make_unique<DownloadProcessing>(*cycle, engine, rules, options);
        cycle->SetProcessor(processing.get());
    }

    std::vector<Delivery> Queue(const std::string& cdnUrl)
    {
        auto size = [&](const char* name) { return std::int64_t(std::filesystem::file_size(served / name)); };
        return {{"Audio", "Wave Song", "song.wav", size("song.wav"), 101, 201, 1, ""},
                {"Audio", "Mp3 Song", "song.mp3", size("song.mp3"), 102, 202, 1, ""},
                {"Video", "Clip", "clip.mp4", size("clip.mp4"), 103, 203, 1642, cdnUrl}};
    }

    // The announcement with the service's digest of the served file, in its letter case.
    std::string AnnounceWithDigest(const Delivery& delivery) const
    {
        std::string digest = Md5sum(served / delivery.serverName);
        std::transform(digest.begin(), digest.end(), digest.begin(), ::toupper);
        std::string reply = Announce(delivery);
        reply.insert(reply.find("</Audio>"), "<CRCCheck>" + digest + "</CRCCheck>");
        return reply;
    }

    void Load(const std::vector<Delivery>& queue)
    {
        std::vector<std::string> replies;
        for (const auto& delivery : queue) replies.push_back(Announce(delivery));
        service.setDeliveries(replies);
    }

    ScriptedWatermarkEngine engine;
    UserCopyMoveRules rules;
    ProcessingOptions options;
    std::unique_ptr<DownloadProcessing> processing;

    // The user's check runs the cycle to its end.
    void RunThree()
    {
        ASSERT_TRUE(cycle->StartDownloadCheck(false));
        ASSERT_TRUE(RunCycle());
        EXPECT_EQ(ReportedIds("DownloadAsset_Completed"), (std::vector<int>{101, 102, 103}));
        EXPECT_TRUE(ReportedIds("DownloadAsset_Failed").empty());
        EXPECT_EQ(processor->processed(), (std::vector<std::pair<int, int>>{
                                              {101, kItemProcessed}, {102, kItemProcessed}, {103, kItemProcessed}}));
        EXPECT_GE(view.showCount, 1);
        EXPECT_FALSE(view.shown);
        EXPECT_FALSE(cycle->IsWindowShown());
        EXPECT_TRUE(view.rows.empty());
        EXPECT_TRUE(cycle->jobs().empty()) << "the items are released after their cycle";
        EXPECT_EQ(view.trayResets, 1);
        EXPECT_EQ(view.tooltips.front(), "Downloaded 0% of Local Band - Wave Song");
        EXPECT_EQ(view.balloons.size(), 3u);
        EXPECT_EQ(view.superseded, 0);
        EXPECT_EQ(service.requestsOf("DownloadAsset").size(), 4u) << "three deliveries, then the empty bin";
        for (const auto& request : service.requestsOf("DownloadAsset_Completed"))
            EXPECT_EQ(request["query"]["contactInfoXML"][0], settings.contact_info_xml);
    }
};

}  // namespace

TEST_F(ThreeDeliveriesTest, VideoTakesTheCdnWithoutTheAcceleratedPermission)
{
    TempDir conf;
    int port = FreeLoopbackPort();
    auto nginx = StartNginx(conf.path(), port, "  root " + served.path() + ";\n");
    ASSERT_TRUE(nginx->running());
    settings.devovovar_protocol = "127.0.0.1:" + std::to_string(port);
    settings.has_permission_83 = 0;
    Load(Queue("http://127.0.0.1:" + std::to_string(port) + "/clip.mp4"));

    RunThree();
    EXPECT_TRUE(log.contains("Attempting download through LLNW Networks"));
    EXPECT_FALSE(log.contains("Falling back"));
    EXPECT_NE(ReadFile(conf / "access.log").find("GET /clip.mp4"), std::string::npos);
    EXPECT_EQ(service.requestsOf("socket-download").size(), 2u) << "the two audio files only";
    // The rows as the cycle moved them on.
    EXPECT_EQ(view.rowTexts.front(), (std::pair<std::string, std::string>{"Local Band - Wave Song", "Queued ..."}));
    EXPECT_TRUE(Contains(view.captions, "Downloading : Local Band - Clip"));
    EXPECT_TRUE(Contains(view.popups, "Please Wait\nChecking for available downloads..."));
    EXPECT_TRUE(FilesIn(home / "data/tmp").size() == 3u) << "downloaded files wait for processing";
}

TEST_F(ThreeDeliveriesTest, VideoTakesTheAcceleratedRouteWithPermission83)
{
    if (!SshServer::CanRun()) GTEST_SKIP() << "needs root and sshd";
    const std::string passPhrase = "cycle pass phrase";
    SshServer sshd(passPhrase);
    std::filesystem::create_directories(home / "data/config");
    WriteFile(home / "data/config/known_hosts", sshd.knownHostsLine());
    std::filesystem::create_directories(sshd.root() + "/Video");
    std::filesystem::copy_file(served / "clip.mp4", sshd.root() + "/Video/clip.mp4");
    settings.has_permission_83 = 1;
    settings.aspera_download_host = sshd.hostText();
    settings.aspera_download_user = sshd.user();
    settings.aspera_download_key_identity = ReadFile(sshd.userKeyPath());
    settings.aspera_download_key_passphrase = passPhrase;
    AcceleratedDownloadOptions options = DefaultAcceleratedOptions(home.path());
    options.userKnownHostsFile.clear();
    options.connectTimeout = options.stallTimeout = std::chrono::milliseconds(5000);
    options.jobTimeout = std::chrono::milliseconds(20000);
    MakeCycle(TestRoutes(options));
    Load(Queue("http://127.0.0.1:9/clip.mp4"));

    // A cancel confirmed while nothing runs is forgotten: it never reaches the next job.
    cycle->OnCancelDownloads();
    EXPECT_EQ(view.questions.size(), 1u);

    RunThree();
    EXPECT_TRUE(log.contains("Attempting download through ASPERA Network"));
    EXPECT_FALSE(log.contains("LLNW"));
    EXPECT_FALSE(log.contains("Falling back"));
    EXPECT_EQ(service.requestsOf("socket-download").size(), 2u);
}

TEST_F(ThreeDeliveriesTest, RealProcessingPlacesTheWave)
{
    UseRealProcessing();
    service.setDeliveries({AnnounceWithDigest(Queue("")[0])});

    ASSERT_TRUE(cycle->StartDownloadCheck(true));
    ASSERT_TRUE(RunCycle());
    EXPECT_EQ(ReportedIds("DownloadAsset_Completed"), std::vector<int>{101});
    EXPECT_EQ(view.showCount, 0) << "a silent cycle never shows the window";
    EXPECT_EQ(FilesIn(home / "audio"), std::vector<std::string>{"Local Band - Wave Song.wav"});
    EXPECT_TRUE(FilesIn(home / "data/tmp").empty());
    EXPECT_TRUE(Contains({view.rowTexts.back().second}, "Complete"));
}

// Each step's end starts the next: the clock stands still and the cycle is
// ticked only when it woke the view, yet both deliveries go from the bin to
// their folder; only the timed hiding waits for the clock.
TEST_F(ThreeDeliveriesTest, StepsFollowEachOtherWithoutTheTimer)
{
    UseRealProcessing();
    Delivery second = Queue("")[0];
    second.title = "Second Song";
    second.mediaValueId = 104;
    service.setDeliveries({AnnounceWithDigest(Queue("")[0]), AnnounceWithDigest(second)});

    ASSERT_TRUE(cycle->StartDownloadCheck(true));
    ASSERT_TRUE(RunOnWakeUps([&] { return view.trayResets == 1; })) << "the cycle stopped between two steps";
    EXPECT_EQ(ReportedIds("DownloadAsset_Completed"), (std::vector<int>{101, 104}));
    EXPECT_EQ(service.requestsOf("DownloadAsset").size(), 3u) << "two deliveries, then the empty bin";
    EXPECT_EQ(FilesIn(home / "audio"),
              (std::vector<std::string>{"Local Band - Second Song.wav", "Local Band - Wave Song.wav"}));
    EXPECT_TRUE(cycle->IsRunning()) << "hiding waits for its delay";
    now += DownloadCycle::kHideDelay;
    cycle->Tick();
    EXPECT_FALSE(cycle->IsRunning());
}

TEST_F(CycleTest, EveryRouteFailsThenTheNextDeliveryRuns)
{
    Serve("next.wav", 4000);
    // "lost.wav" is on no server: the CDN answers 404, the socket server closes.
    service.setDeliveries({Announce({"Audio", "Lost", "lost.wav", 5000, 301, 401, 1, "http://127.0.0.1:9/lost.wav"}),
                           Announce({"Audio", "Next", "next.wav", 4000, 302, 402, 1, ""})});
    settings.devovovar_protocol = "127.0.0.1:9";
    ASSERT_TRUE(cycle->StartDownloadCheck(false));
    ASSERT_TRUE(RunCycle());

    EXPECT_EQ(ReportedIds("DownloadAsset_Failed"), std::vector<int>{301});
    EXPECT_EQ(ReportedIds("DownloadAsset_Completed"), std::vector<int>{302});
    EXPECT_TRUE(
        Contains({view.rowTexts.front().first + "|" + view.rowTexts.front().second}, "Local Band - Lost|Failed"));
    EXPECT_EQ(cycle->errorList().text(), "401-1-77-1,");
    EXPECT_TRUE(log.contains("CDLGDOWNLOAD: Error: Local Band - Lost"));
    for (const auto& name : FilesIn(home / "data/tmp")) EXPECT_EQ(name.find("lost.wav"), std::string::npos) << name;
    EXPECT_EQ(processor->processed(), (std::vector<std::pair<int, int>>{{302, kItemProcessed}}));
}

// A delivery listed larger than the free space (less a margin) goes over no
// route: not one byte is asked for, it is reported Failed, the next one runs.
TEST_F(CycleTest, ADeliveryListedLargerThanTheFreeSpaceIsRefusedBeforeAnyByte)
{
    Serve("next.wav", 4000);
    StreamingServer endless("HTTP/1.1 200 OK\r\nContent-Length: 1000000000000000\r\n\r\n", 64 << 10,
                            std::chrono::milliseconds(0), std::chrono::seconds(10));
    settings.devovovar_protocol = "127.0.0.1:" + std::to_string(endless.port());
    const std::int64_t petabyte = 1000000000000000;
    service.setDeliveries(
        {Announce({"Audio", "Huge", "huge.wav", petabyte, 311, 411, 1, "http://" + settings.devovovar_protocol + "/h"}),
         Announce({"Audio", "Next", "next.wav", 4000, 312, 412, 1, ""})});
    ASSERT_TRUE(cycle->StartDownloadCheck(false));
    ASSERT_TRUE(RunCycle());

    EXPECT_EQ(ReportedIds("DownloadAsset_Failed"), std::vector<int>{311});
    EXPECT_EQ(ReportedIds("DownloadAsset_Completed"), std::vector<int>{312});
    EXPECT_EQ(endless.sent(), 0u);
    EXPECT_TRUE(log.contains("CDLGDOWNLOAD: Refusing delivery 411 (1000000000000000 bytes listed): The drive(" +
                             home.path() + "/data/tmp) is out of space."));
    // The cause is on the delivery's row too, where the user looks.
    const auto huge = std::find_if(view.rowTexts.begin(), view.rowTexts.end(),
                                   [](const auto& row) { return row.first == "Local Band - Huge"; });
    ASSERT_NE(huge, view.rowTexts.end());
    EXPECT_TRUE(std::regex_match(huge->second, std::regex("Failed: The drive\\(" + home.path() +
                                                          "/data/tmp\\) is out of space\\. Required: 976562565536 "
                                                          "KB Available: [0-9]+ KB")))
        << huge->second;
    for (const auto& name : FilesIn(home / "data/tmp")) EXPECT_EQ(name.find("huge.wav"), std::string::npos) << name;
}

TEST_F(CycleTest, CancelEndsTheDeliveryCancelledAndTheNextOneRuns)
{
    Serve("big.wav", 8 << 20);
    Serve("small.wav", 3000);
    settings.limit_download_speed = 1;
    settings.limit_download_speed_limit = 256;  // KB/s: the big file takes half a minute
    service.setDeliveries({Announce({"Audio", "Big", "big.wav", 8 << 20, 501, 601, 1, ""}),
                           Announce({"Audio", "Small", "small.wav", 3000, 502, 602, 1, ""})});
    ASSERT_TRUE(cycle->StartDownloadCheck(false));
    ASSERT_TRUE(RunUntil([&] { return view.bar > 0; }));
    cycle->OnCancelDownloads();
    EXPECT_EQ(view.questions, std::vector<std::string>{"Are you sure you want to cancel downloading track(s)?"});
    ASSERT_TRUE(RunCycle());

    EXPECT_EQ(ReportedIds("DownloadAsset_Cancelled"), std::vector<int>{501});
    EXPECT_EQ(ReportedIds("DownloadAsset_Completed"), std::vector<int>{502});
    EXPECT_EQ(view.rowTexts.front(), (std::pair<std::string, std::string>{"Local Band - Big", "Cancelled"}));
    EXPECT_EQ(cycle->errorList().text(), "601-1-77-4,");
    for (const auto& name : FilesIn(home / "data/tmp")) EXPECT_EQ(name.find("big.wav"), std::string::npos) << name;
}

TEST_F(CycleTest, CancelConfirmedAfterTheTransferEndedNeverCancelsTheNextOne)
{
    Serve("one.wav", 3000);
    Serve("two.wav", 1 << 20);
    settings.limit_download_speed = 1;
    settings.limit_download_speed_limit = 256;  // KB/s: the second file takes seconds
    service.setDeliveries({Announce({"Audio", "One", "one.wav", 3000, 701, 801, 1, ""}),
                           Announce({"Audio", "Two", "two.wav", 1 << 20, 702, 802, 1, ""})});
    processor->hold = true;
    ASSERT_TRUE(cycle->StartDownloadCheck(false));
    ASSERT_TRUE(RunUntil([&] { return cycle->IsDownloading() && !cycle->IsChecking(); }));
    // The question stays open while the first transfer ends and the next one starts.
    view.whileAsking = [&] {
        RunUntil([&] { return Contains(view.captions, "Downloading: Local Band - Two") && view.bar > 0; });
    };
    cycle->OnCancelDownloads();
    view.whileAsking = nullptr;
    processor->hold = false;
    ASSERT_TRUE(RunCycle());
    EXPECT_EQ(ReportedIds("DownloadAsset_Completed"), (std::vector<int>{701, 702}));
    EXPECT_TRUE(ReportedIds("DownloadAsset_Cancelled").empty());
}

TEST_F(CycleTest, CancelWhileOnlyProcessingIsPendingChangesNothing)
{
    Serve("one.wav", 3000);
    service.setDeliveries({Announce({"Audio", "One", "one.wav", 3000, 711, 811, 1, ""})});
    processor->hold = true;
    ASSERT_TRUE(cycle->StartDownloadCheck(false));
    ASSERT_TRUE(RunUntil([&] { return !cycle->IsChecking() && !cycle->IsDownloading(); }));
    ASSERT_TRUE(cycle->IsProcessing());
    cycle->OnCancelDownloads();
    EXPECT_EQ(view.messages, std::vector<std::string>{kProcessingPending});
    EXPECT_TRUE(view.questions.empty());
    EXPECT_EQ(view.tooltips.back(), "Downloading: Processing Files...");
    processor->hold = false;
    ASSERT_TRUE(RunCycle());
    EXPECT_EQ(processor->processed(), (std::vector<std::pair<int, int>>{{711, kItemProcessed}}));
    EXPECT_TRUE(ReportedIds("DownloadAsset_Cancelled").empty());
}

// Processing started at the end of a transfer, and a delivery downloaded
// behind it, keep the cycle running after its last check: a log-off then
// would empty the temporary folder under them.
TEST_F(CycleTest, ProcessingAndADeliveryWaitingForItKeepTheCycleRunning)
{
    Serve("one.wav", 3000);
    Serve("two.wav", 3000);
    service.setDeliveries({Announce({"Audio", "One", "one.wav", 3000, 731, 831, 1, ""}),
                           Announce({"Audio", "Two", "two.wav", 3000, 732, 832, 1, ""})});
    processor->hold = true;
    ASSERT_TRUE(cycle->StartDownloadCheck(true));
    ASSERT_TRUE(
        RunUntil([&] { return cycle->jobs().size() == 2u && !cycle->IsChecking() && !cycle->IsDownloading(); }));
    RunUntil([] { return false; }, std::chrono::seconds(1));
    EXPECT_EQ(cycle->jobs()[1]->state, kItemDownloaded);
    EXPECT_TRUE(cycle->IsProcessing());
    EXPECT_TRUE(cycle->IsRunning());
    processor->hold = false;
    ASSERT_TRUE(RunCycle());
    EXPECT_FALSE(cycle->IsProcessing());
    EXPECT_EQ(processor->processed(), (std::vector<std::pair<int, int>>{{731, kItemProcessed}, {732, kItemProcessed}}));
}

// While the first delivery is processed, a later one fails: the bar that
// moves is the processed row's, and the failed row keeps its own.
TEST_F(CycleTest, TheProcessingAnimationMovesTheRowBeingProcessed)
{
    Serve("one.wav", 3000);
    service.setDeliveries({Announce({"Audio", "One", "one.wav", 3000, 721, 821, 1, ""}),
                           Announce({"Audio", "Lost", "lost.wav", 5000, 722, 822, 1, "http://127.0.0.1:9/lost.wav"})});
    settings.devovovar_protocol = "127.0.0.1:9";
    processor->hold = true;
    ASSERT_TRUE(cycle->StartDownloadCheck(false));
    ASSERT_TRUE(RunUntil([&] { return cycle->jobs().size() == 2u && cycle->errorList().count() == 1; }));
    const int lostBar = view.rowBars[1];
    ASSERT_TRUE(RunUntil([&] { return view.rowBars[0] >= 6; }, std::chrono::seconds(10)));
    EXPECT_EQ(view.rowBars[1], lostBar);
    processor->hold = false;
    EXPECT_TRUE(RunUntil([&] { return !cycle->IsProcessing() && view.rowBars[0] == 0; }))
        << "the animation ends on the row it moved";
    ASSERT_TRUE(RunCycle());
}

TEST_F(CycleTest, TokenExpiredSupersedesTheSessionOnceProcessingDrained)
{
    const std::string expired = "!<Error><ErrorCode>TOKEN_EXPIRED</ErrorCode></Error>";
    // At once: nothing is downloaded, the notice follows the cycle's end.
    service.setDeliveries({expired});
    ASSERT_TRUE(cycle->StartDownloadCheck(true));
    ASSERT_TRUE(RunCycle());
    EXPECT_EQ(view.superseded, 1);
    EXPECT_TRUE(service.requestsOf("socket-download").empty());
    EXPECT_TRUE(log.contains("CDLGDOWNLOAD: GetAssetsReadyForDownload Returned An INVALID TOKEN Error!"));

    // After a delivery: only once its processing has ended.
    Serve("one.wav", 3000);
    service.setDeliveries({Announce({"Audio", "One", "one.wav", 3000, 721, 821, 1, ""}), expired});
    processor->hold = true;
    ASSERT_TRUE(cycle->StartDownloadCheck(true));
    ASSERT_TRUE(RunUntil([&] { return service.requestsOf("DownloadAsset").size() == 3 && !cycle->IsChecking(); }));
    RunUntil([] { return false; }, std::chrono::seconds(1));
    EXPECT_EQ(view.superseded, 1) << "not while processing runs";
    processor->hold = false;
    ASSERT_TRUE(RunCycle());
    RunUntil([] { return false; }, std::chrono::seconds(1));
    EXPECT_EQ(view.superseded, 2);
}

TEST_F(CycleTest, AutomaticDownloadRequestCountsAsACheck)
{
    service.setReply("AutoDownload", "<AutoDownload>AutoDownloadAvailable</AutoDownload>", 200, false, 1, 1.0);
    ASSERT_TRUE(cycle->StartAutoDownloadCheck());
    EXPECT_TRUE(cycle->IsChecking());
    EXPECT_FALSE(cycle->StartDownloadCheck(false)) << "a user's check never overlaps the request";
    EXPECT_FALSE(cycle->StartAutoDownloadCheck());
    ASSERT_TRUE(RunCycle());
    EXPECT_EQ(service.requestsOf("AutoDownload").size(), 1u);
    EXPECT_EQ(service.requestsOf("DownloadAsset").size(), 1u) << "the silent check that follows";
    EXPECT_TRUE(view.popups.empty());

    settings.audo_download_qa_video_pass = 1;
    ASSERT_TRUE(cycle->StartAutoDownloadCheck());
    ASSERT_TRUE(RunCycle());
    EXPECT_EQ(service.requestsOf("AutoDownloadQAPass").size(), 1u);
}

// Unusable replies end the cycle with one logged failure; the failure is
// reported when the reply's ids can be read, and the queue is not asked again.
TEST_F(CycleTest, UnusableDeliveryReplyEndsTheCycle)
{
    struct Case {
        const char* reply;
        std::vector<int> failedReported;
    } cases[] = {
        {"!<Download><Release><ReleaseID>7</ReleaseID></Release><Podcast><MediaValueID>55</MediaValueID>"
         "</Podcast></Download>",
         {55}},
        {"!<Download><Audio><MediaValueID>56</MediaValueID><Title>cut off", {56}},
        {"!<Download>not a document", {}},
    };
    for (const auto& c : cases) {
        service.reset();
        log.clear();
        Serve("after.wav", 1000);
        service.setDeliveries({c.reply, Announce({"Audio", "After", "after.wav", 1000, 57, 58, 1, ""})});
        ASSERT_TRUE(cycle->StartDownloadCheck(false));
        ASSERT_TRUE(RunCycle()) << c.reply;
        EXPECT_FALSE(cycle->IsRunning());
        EXPECT_EQ(ReportedIds("DownloadAsset_Failed"), c.failedReported) << c.reply;
        EXPECT_EQ(service.requestsOf("DownloadAsset").size(), 1u) << c.reply;
        int failures = 0;
        for (const auto& line : log.lines())
            failures += line.find("Generating Download XML Failed") != std::string::npos;
        EXPECT_EQ(failures, 1) << c.reply;
        EXPECT_FALSE(view.shown);
    }
}

// A service that answers garbage, an error, hostile names or not at all:
// the cycle ends, a log line says why, nothing is left in a download folder.
TEST_F(CycleTest, BadServiceAnswersEndTheCycle)
{
    HttpComm::SetDefaultTimeouts({2000, 2000, 2000});
    struct Case {
        const char* name;
        std::function<void()> script;
        std::string logged;
        std::string popup;
    } cases[] = {
        {"garbage", [&] { service.setReply("DownloadAsset", "<html>garbage</html>", 200, false, 1); },
         "CDLGDOWNLOAD: No files in the download bin.", "There are no files in your download bin!"},
        {"error reply", [&] { service.setDeliveries({"!<Error><ErrorMessage>broken</ErrorMessage></Error>"}); },
         "CDLGDOWNLOAD: Checking for available downloads failed.",
         "Checking Files for download Failed...\nContact Customer Support on +1 800 555 0170 (Toll Free)"},
        {"stall", [&] { service.setReply("DownloadAsset", "<NoDelivery/>", 200, false, 1, 6.0); },
         "WEBSERVICES: HTTPGET Failed on DownloadAsset",
         "Checking Files for download Failed...\nContact Customer Support on +1 800 555 0170 (Toll Free)"},
        {"hostile names",
         [&] {
             Serve("evil.wav", 100);
             std::string reply = Announce({"Audio", "../../../../etc/x", "evil.wav", 100, 901, 902, 1, ""});
             reply.replace(reply.find("<Title>Release"), 14, "<Title>../..");
             service.setDeliveries({reply});
         },
         "CDLGDOWNLOAD: Complete: Local Band - ////etc/x", ""},
    };
    for (const auto& c : cases) {
        service.reset();
        view.popups.clear();
        log.clear();
        c.script();
        ASSERT_TRUE(cycle->StartDownloadCheck(false));
        ASSERT_TRUE(RunCycle()) << c.name;
        if (!c.popup.empty()) {
            EXPECT_EQ(view.popups.back(), c.popup) << c.name;
        }
        EXPECT_FALSE(view.popupShown) << c.name;
        EXPECT_TRUE(log.contains(c.logged)) << c.name;
        EXPECT_TRUE(FilesIn(home / "audio").empty()) << c.name;
        EXPECT_TRUE(FilesIn(home / "video").empty()) << c.name;
    }
    // The hostile delivery's file stayed in the temporary folder under a name of its own.
    auto held = FilesIn(home / "data/tmp");
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0].rfind("evil.wav_", 0), 0u);
}

// A transfer worker that fails before any route ran still ends its step:
// the delivery is reported failed and the cycle goes on to its end.
TEST_F(CycleTest, WorkerThatFailsEarlyStillEndsItsStep)
{
    MakeCycle([](const TransferSession&, CancelToken&, TransferProgressSink*) -> DeliveryRouteSet {
        throw std::runtime_error("no routes");
    });
    service.setDeliveries({Announce({"Audio", "Early", "early.wav", 100, 751, 851, 1, ""})});
    ASSERT_TRUE(cycle->StartDownloadCheck(false));
    ASSERT_TRUE(RunCycle());
    EXPECT_EQ(ReportedIds("DownloadAsset_Failed"), std::vector<int>{751});
    EXPECT_EQ(view.rowTexts.back(), (std::pair<std::string, std::string>{"Local Band - Early", "Failed"}));
    EXPECT_TRUE(log.contains("CDLGDOWNLOAD: Unknown Error: Local Band - Early"));
    EXPECT_FALSE(view.shown);
}

namespace {

// A run killed while it processes a delivery, after the service heard that
// the transfer completed, and the next start of the program.
class KilledProcessingTest : public CycleTest {
protected:
    void SetUp() override
    {
        CycleTest::SetUp();
        // Longer than 30 s: processing hands it to the watermark engine.
        MakeWav(served / "long.wav", 31);
        std::string digest = Md5sum(served / "long.wav");
        std::transform(digest.begin(), digest.end(), digest.begin(), ::toupper);
        const auto size = std::int64_t(std::filesystem::file_size(served / "long.wav"));
        std::string reply = Announce({"Audio", "Long Song", "long.wav", size, 104, 204, 1, ""});
        reply.insert(reply.find("</Audio>"), "<CRCCheck>" + digest + "</CRCCheck>");
        service.setDeliveries({reply});
        options.mediaLibraryFolder = home / "library";
    }

    // A child process runs the cycle with the real processing, whose watermark
    // step never ends; it gets SIGKILL once the processing has the file.
    void KillDuringProcessing()
    {
        // Processing first gives the transferred file the delivery's own name.
        KillWhen([this] { return std::filesystem::exists(home / "data/tmp/long.wav"); });
        EXPECT_TRUE(FilesIn(home / "audio").empty());
    }

    // The run in a child process, killed with SIGKILL once `reached`.
    void KillWhen(const std::function<bool()>& reached)
    {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ScriptedWatermarkEngine engine;
            engine.Script({ScriptedWatermarkEngine::Outcome::StallForever});
            DownloadProcessing processing(*cycle, engine, rules, options);
            cycle->SetProcessor(&processing);
            cycle->StartDownloadCheck(true);
            RunUntil([] { return false; }, std::chrono::seconds(120));
            _exit(1);
        }
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        while (!reached() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        ASSERT_EQ(ReportedIds("DownloadAsset_Completed"), std::vector<int>{104});
    }

    // The start-up's clean-up of data/tmp, then a new cycle with working processing.
    void StartAgain()
    {
        StartWithProcessing(engine, rules, options);
        EXPECT_TRUE(std::filesystem::is_empty(home / "data/processing")) << "the record goes at the outcome";
    }

    ScriptedWatermarkEngine engine;
    UserCopyMoveRules rules;
    ProcessingOptions options;
};

}  // namespace

TEST_F(KilledProcessingTest, TheNextStartProcessesTheDeliveryAgainFromItsTemporaryFile)
{
    KillDuringProcessing();
    StartAgain();
    EXPECT_EQ(FilesIn(home / "audio"), std::vector<std::string>{"Local Band - Long Song.wav"});
    EXPECT_EQ(engine.jobs().size(), 1u);
    EXPECT_TRUE(ReportedIds("DownloadAsset_Failed").empty());
    EXPECT_TRUE(log.contains("CDLGDOWNLOAD: Processing again the delivery 104 that an earlier run left unfinished"));
    EXPECT_TRUE(FilesIn(home / "data/tmp").empty());
}

TEST_F(KilledProcessingTest, TheNextStartReportsADeliveryWhoseFileIsGoneFailed)
{
    KillDuringProcessing();
    for (const auto& name : FilesIn(home / "data/tmp")) std::filesystem::remove(home / ("data/tmp/" + name));
    StartAgain();
    EXPECT_TRUE(FilesIn(home / "audio").empty());
    EXPECT_TRUE(engine.jobs().empty());
    // "?contactInfoXML=...&mediaValueID=...&releaseID=...", the agent token as the user agent.
    const auto failed = service.requestsOf("DownloadAsset_Failed");
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0]["raw_query"], "contactInfoXML=" + PercentEncode(settings.contact_info_xml) +
                                          "&mediaValueID=104&releaseID=77");
    EXPECT_EQ(failed[0]["headers"].value("User-Agent", ""), settings.agent_token);
    EXPECT_TRUE(log.contains("CDLGDOWNLOAD: The delivery 104 that an earlier run left unfinished fails: its "
                             "downloaded file"));
}

// Killed just after the file was moved onto the free name noted for it, before
// the move itself was noted: the next start finishes it, never reports it failed.
TEST_F(KilledProcessingTest, AFileMovedOntoItsNotedNameIsFinishedNotReportedFailed)
{
    KillDuringProcessing();
    const std::string placed = home / "audio/Local Band - Long Song.wav";
    DownloadItem killed;
    killed.MediaValueID = 104;
    HandedCopies(home.path(), killed).Choose(kHandedPlacing, placed, home / "data/tmp/long.wav");
    std::filesystem::rename(home / "data/tmp/long.wav", placed);
    StartAgain();

    EXPECT_TRUE(service.requestsOf("DownloadAsset_Failed").empty());
    EXPECT_EQ(FilesIn(home / "audio"), std::vector<std::string>{"Local Band - Long Song.wav"});
    EXPECT_TRUE(engine.jobs().empty()) << "never processed again";
    EXPECT_TRUE(log.contains("CDLGDOWNLOAD: Finishing the delivery 104 that an earlier run left unfinished after "
                             "placing it at " +
                             placed));
}

namespace {

// Killed after the file was placed, while its delivery XML is being fetched;
// a copy rule waits behind it.
class KilledAfterPlacementTest : public KilledProcessingTest {
protected:
    void SetUp() override
    {
        KilledProcessingTest::SetUp();
        // Short enough to need no watermark: the placement follows at once.
        MakeWav(served / "short.wav", 2);
        std::string digest = Md5sum(served / "short.wav");
        const auto size = std::int64_t(std::filesystem::file_size(served / "short.wav"));
        std::string reply = Announce({"Audio", "Long Song", "short.wav", size, 104, 204, 1, ""});
        reply.insert(reply.find("</Audio>"), "<CRCCheck>" + digest + "</CRCCheck>");
        service.setDeliveries({reply});
        settings.download_xml = 1;
        settings.download_xml_to_asset = 1;
        UseOneWavCopyRule(settings, home / "rule");
        MakeCycle(TestRoutes());
        // The first XML request is held far longer than the run lives.
        service.setReply("GetAssetXml", "<Asset/>", 200, true, 1, 120);
    }

    std::string Placed() const { return home / "audio/Local Band - Long Song.wav"; }

    void KillWhileTheXmlIsFetched()
    {
        KillWhen([this] { return std::filesystem::exists(Placed()) && !service.requestsOf("GetAssetXml").empty(); });
        ASSERT_TRUE(std::filesystem::exists(Placed()));
        EXPECT_FALSE(std::filesystem::exists(home / "rule/Local Band - Long Song.wav")) << "the rule comes after";
    }
};

}  // namespace

TEST_F(KilledAfterPlacementTest, TheNextStartFetchesTheXmlAndRunsTheRulesWithoutAFailure)
{
    KillWhileTheXmlIsFetched();
    const std::string placed = Md5sum(Placed());
    StartAgain();

    EXPECT_TRUE(service.requestsOf("DownloadAsset_Failed").empty());
    EXPECT_EQ(ReportedIds("DownloadAsset_Completed"), std::vector<int>{104}) << "reported once, by the first run";
    const auto xmlRequests = service.requestsOf("GetAssetXml");
    ASSERT_EQ(xmlRequests.size(), 2u);
    EXPECT_EQ(xmlRequests[1]["raw_query"], xmlRequests[0]["raw_query"]) << "the same delivery's XML";
    EXPECT_EQ(FilesIn(home / "audio"),
              (std::vector<std::string>{"Local Band - Long Song.wav", "Local Band - Long Song.xml"}));
    EXPECT_EQ(Md5sum(Placed()), placed) << "placed once, never processed again";
    EXPECT_EQ(Md5sum(home / "rule/Local Band - Long Song.wav"), placed);
    EXPECT_TRUE(
        log.contains("CDLGDOWNLOAD: Finishing the delivery 104 that an earlier run left unfinished after "
                     "placing it at " +
                     home.path() + "/audio/"));
    EXPECT_FALSE(log.contains("left unfinished fails"));
    EXPECT_TRUE(FilesIn(home / "data/tmp").empty());
}

// A placed delivery whose remaining steps end every run (two more runs die
// in them) is left where it is at the third: logged, never reported failed.
TEST_F(KilledAfterPlacementTest, APlacedDeliveryWhoseStepsNeverEndIsLeftInPlace)
{
    KillWhileTheXmlIsFetched();
    for (int run = 0; run < 2; ++run) ASSERT_EQ(TakeHandedDeliveries(settings).size(), 1u);
    StartAgain();

    EXPECT_TRUE(service.requestsOf("DownloadAsset_Failed").empty());
    EXPECT_EQ(service.requestsOf("GetAssetXml").size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(Placed()));
    EXPECT_TRUE(log.contains("CDLGDOWNLOAD: The delivery 104 that an earlier run left unfinished stays at " +
                             home.path() + "/audio/"));
    EXPECT_TRUE(log.contains("runs; left undone: the delivery XML, copy rule 1"));
}

namespace {

// The service expires the session's token at the watermark request of a
// delivery that arrived whole. The next session starts as the next run does:
// the ending's clean-up of data/tmp, then a new cycle with the new token.
class SessionExpiredDuringProcessingTest : public KilledProcessingTest {
protected:
    static std::string ContactXml(const std::string& token)
    {
        return "<ContactSchema><AgentTokenID>" + token + "</AgentTokenID></ContactSchema>";
    }

    void SetUp() override
    {
        KilledProcessingTest::SetUp();
        settings.contact_info_xml = ContactXml(settings.agent_token);
        settings.decrypt_pass_phrase = "phrase";
    }

    // Announces `served` (its digest as the service gives it) as delivery 104.
    void Offer(const std::string& name)
    {
        const auto size = std::int64_t(std::filesystem::file_size(served / name));
        std::string reply = Announce({"Audio", "Long Song", name, size, 104, 204, 1, ""});
        reply.insert(reply.find("</Audio>"), "<CRCCheck>" + Md5sum(served / name) + "</CRCCheck>");
        service.setDeliveries({reply});
    }

    void LogInAgain(const std::string& token)
    {
        settings.agent_token = token;
        settings.contact_info_xml = ContactXml(token);
    }
};

}  // namespace

// A refusal for an expired token fails no step: the delivery waits for the
// next log-in, the cycle's end ends the session as expired, and the next session
// asks again and delivers it, the copy rule after its XML. The service hears
// Completed once, never Failed.
TEST_F(SessionExpiredDuringProcessingTest, TheRefusedStepIsAskedAgainAfterTheNextLogInAndTheDeliveryCompletes)
{
    struct Case {
        const char* served;
        const char* refused;  // the operation at which the session expires
    };
    const Case cases[] = {
        {"long.wav", "CreateMediaValueWatermark"},
        {"long.wav.plenk", "CreateMediaValueWatermark"},  // decrypted on arrival
        {"long.wav", "GetAssetXml"},                      // after the placement
    };
    EncryptWithOpenSsl(served / "long.wav", served / "long.wav.plenk", "phrase");
    const std::string plain = Md5sum(served / "long.wav");
    settings.download_xml = 1;
    settings.download_xml_to_asset = 1;
    UseOneWavCopyRule(settings, home / "rule");
    const std::pair<std::string, std::string> waiting{"Local Band - Long Song", "Waiting for the next log-in..."};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.served) + " " + c.refused);
        service.reset();
        view.expired = 0;
        view.rowTexts.clear();
        for (const char* folder : {"audio", "rule"}) {
            std::filesystem::remove_all(home / folder);
            std::filesystem::create_directories(home / folder);
        }
        const std::size_t jobs = engine.jobs().size();
        LogInAgain(std::string("TOKEN-BEFORE-") + c.served);
        MakeCycle(TestRoutes());
        Offer(c.served);
        service.expireTokenAt(c.refused);
        {
            DownloadProcessing processing(*cycle, engine, rules, options);
            cycle->SetProcessor(&processing);
            ASSERT_TRUE(cycle->StartDownloadCheck(true));
            ASSERT_TRUE(RunCycle());
            cycle->SetProcessor(nullptr);
        }
        EXPECT_EQ(view.expired, 1) << "the session is renewed";
        EXPECT_EQ(view.superseded, 0) << "nobody logged in elsewhere";
        EXPECT_NE(std::find(view.rowTexts.begin(), view.rowTexts.end(), waiting), view.rowTexts.end());
        EXPECT_TRUE(FilesIn(home / "rule").empty()) << "the rule waits too";
        EXPECT_TRUE(service.requestsOf("DownloadAsset_Failed").empty());

        LogInAgain(std::string("TOKEN-AFTER-") + c.served);
        StartAgain();
        EXPECT_EQ(FilesIn(home / "audio"),
                  (std::vector<std::string>{"Local Band - Long Song.wav", "Local Band - Long Song.xml"}));
        EXPECT_EQ(Md5sum(home / "audio/Local Band - Long Song.wav"), plain) << "the stand-in engine copies";
        EXPECT_EQ(Md5sum(home / "rule/Local Band - Long Song.wav"), plain);
        const auto asked = service.requestsOf(c.refused);
        ASSERT_EQ(asked.size(), 2u) << "refused once, then asked after the log-in";
        EXPECT_EQ(asked[1]["headers"].value("User-Agent", ""), settings.agent_token);
        EXPECT_EQ(engine.jobs().size(), jobs + 1) << "marked once";
        EXPECT_EQ(ReportedIds("DownloadAsset_Completed"), std::vector<int>{104});
        EXPECT_TRUE(service.requestsOf("DownloadAsset_Failed").empty());
        EXPECT_EQ(view.expired, 1);
        EXPECT_TRUE(FilesIn(home / "data/tmp").empty());
    }
}

namespace {

// Where the run is killed, after the video's SD copy and the move of its XML.
struct SdCopyKill {
    const char* name;
    bool xmlBesideTheAsset;
    bool inTheRulesProgram;  // else while the caption is fetched, after the rules
};

void PrintTo(const SdCopyKill& kill, std::ostream* out) { *out << kill.name; }

// A video with its caption, SD/HD folders, its delivery XML and a copy rule,
// killed in a step after its copy into the SD folder.
class KilledAfterTheSdCopyTest : public KilledProcessingTest, public ::testing::WithParamInterface<SdCopyKill> {
protected:
    void SetUp() override
    {
        KilledProcessingTest::SetUp();
        MakeVideo(served / "clip.mp4");
        service.setDeliveries({AnnounceCaptionedVideo()});
        settings.download_xml = 1;
        settings.download_xml_to_asset = GetParam().xmlBesideTheAsset;
        settings.download_xml_path = home / "xml";
        std::filesystem::create_directories(home / "xml");
        settings.video_download_folder_create_sdhd_folder = 1;
        settings.copymove_active_rule_count = 2;
        settings.copymove_rule_2_active = 1;
        settings.copymove_rule_2_type = kRuleVideo;
        settings.copymove_rule_2_format = kRuleMpgSd;
        settings.copymove_rule_2_action = kRuleCopy;
        settings.copymove_rule_2_path = home / "rule";
        std::filesystem::create_directories(home / "rule");
        if (GetParam().inTheRulesProgram) {
            // Rule 1's program, after the copy rules: it notes its start, waits
            // until the test opens its gate, then writes its output. Its first
            // run outlives the run that started it.
            WriteFile(Program(), "#!/bin/sh\necho $$ >> \"$0.starts\"\ncat \"$0.gate\" > /dev/null\n"
                                 "echo \"$1\" >> \"$0.out\"\n");
            std::filesystem::permissions(Program(), std::filesystem::perms::owner_all);
            ASSERT_EQ(mkfifo((Program() + ".gate").c_str(), 0600), 0);
            settings.copymove_rule_1_active = 1;
            settings.copymove_rule_1_type = kRuleVideo;
            settings.copymove_rule_1_action = kRuleExe;
            settings.copymove_rule_1_path = Program() + " %filename%";
        } else {
            // The video's connection is served at once, the caption's held far longer than the run lives.
            service.setSocketFaults({{"stall", {0, 120}}});
        }
        MakeCycle(TestRoutes());
    }

    void TearDown() override
    {
        // A program left behind, should the test have failed before it was let go.
        for (const std::string& pid : Starts()) kill(std::stoi(pid), SIGKILL);
        KilledProcessingTest::TearDown();
    }

    std::string Program() const { return home / "hold.sh"; }

    // The process ids of the program's runs, one a start.
    std::vector<std::string> Starts() const
    {
        std::vector<std::string> starts;
        std::istringstream lines(std::filesystem::exists(Program() + ".starts") ? ReadFile(Program() + ".starts") : "");
        for (std::string line; std::getline(lines, line);) starts.push_back(line);
        return starts;
    }

    void KillAfterTheSdCopy()
    {
        if (GetParam().inTheRulesProgram)
            KillWhen([this] { return !Starts().empty(); });
        else
            KillWhen([this] { return service.requestsOf("socket-download").size() >= 2; });
    }

    // Opens the program's gate, again and again until `stop`, once the next
    // start waits for the program the killed run started, or has started a
    // second one beside it: every run of the program that waits at it goes on.
    void LetTheProgramGoOnceWaitedFor(const std::atomic<bool>& stop)
    {
        while (!stop) {
            if (log.contains("still runs; waiting for it to end") || Starts().size() >= 2) {
                const int gate = open((Program() + ".gate").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (gate >= 0) close(gate);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
};

}  // namespace

TEST_P(KilledAfterTheSdCopyTest, TheNextStartLeavesOneCopyAndAnXmlThatNamesIt)
{
    KillAfterTheSdCopy();
    const std::string sd = home / "video/SD";
    ASSERT_TRUE(std::filesystem::exists(sd + "/Local Band - Clip.mp4"));
    EXPECT_EQ(FilesIn(home / "rule"), std::vector<std::string>{"Local Band - Clip.mp4"}) << "the rule came before";
    std::atomic<bool> over{false};
    std::thread gate;
    if (GetParam().inTheRulesProgram) gate = std::thread([&] { LetTheProgramGoOnceWaitedFor(over); });
    StartAgain();
    over = true;
    if (gate.joinable()) gate.join();
    if (GetParam().inTheRulesProgram) {
        EXPECT_EQ(Starts().size(), 1u) << "the next start waits for the program that still runs, never starts another";
        EXPECT_EQ(ReadFile(Program() + ".out"), home.path() + "/video/Local Band - Clip.mp4\n") << "ran once";
    }

    EXPECT_TRUE(service.requestsOf("DownloadAsset_Failed").empty());
    EXPECT_EQ(service.requestsOf("GetAssetXml").size(), 1u) << "written once, by the first run";
    std::vector<std::string> inSd = {"Local Band - Clip.mp4", "Local Band - Clip.scc"};
    if (GetParam().xmlBesideTheAsset) inSd.push_back("Local Band - Clip.xml");
    EXPECT_EQ(FilesIn(sd), inSd);
    EXPECT_EQ(Md5sum(sd + "/Local Band - Clip.mp4"), Md5sum(served / "clip.mp4"));
    EXPECT_EQ(ReadFile(sd + "/Local Band - Clip.scc"), ReadFile(served / "clip.scc"));
    EXPECT_EQ(FilesIn(home / "rule"), std::vector<std::string>{"Local Band - Clip.mp4"}) << "applied once";
    if (!GetParam().xmlBesideTheAsset) {
        EXPECT_EQ(FilesIn(home / "xml"), std::vector<std::string>{"Local Band - Clip.xml"});
    }
    const std::string xml =
        GetParam().xmlBesideTheAsset ? sd + "/Local Band - Clip.xml" : home / "xml/Local Band - Clip.xml";
    EXPECT_EQ(XPathText(xml, "string(//*[local-name()=\"FileLocation\"])"), sd + "/Local Band - Clip.mp4");
    EXPECT_FALSE(std::filesystem::exists(home / "video/Local Band - Clip.mp4")) << "moved into the SD folder";
    EXPECT_TRUE(FilesIn(home / "data/tmp").empty());
}

INSTANTIATE_TEST_SUITE_P(Kills, KilledAfterTheSdCopyTest,
                         ::testing::Values(SdCopyKill{"WhileTheCaptionIsFetched", false, false},
                                           SdCopyKill{"WhileTheCaptionIsFetchedXmlBesideTheAsset", true, false},
                                           SdCopyKill{"InTheRulesProgramXmlBesideTheAsset", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });
