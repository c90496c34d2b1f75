// A delivery's processing killed at every call that changes a file, one run
// per call, and the program's next start after each: whatever call the kill
// fell on, the delivery ends as a run without a kill leaves it. The same
// for a kill inside each request the delivery makes to the service, whose
// effect lives at the service, not on disk.
#include "core/util/Utility.h"
#include "core/util/WriterLeftovers.h"
#include "download/processing/DownloadProcessing.h"
#include "download/processing/HandedDeliveries.h"
#include "download/processing/UserCopyMoveRules.h"
#include "download/processing/WriterTargetFolders.h"
#include "tests/download/processing/ProcessingFixture.h"
#include "tests/download/processing/ScriptedWatermarkEngine.h"
#include "tests/download/workflow/CycleFixture.h"
#include "tests/download/workflow/FileCallKiller.h"
#include "tests/download/workflow/ServiceRequestKiller.h"

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

using namespace plenk;
using namespace plenk::test;

namespace {

// The cycle's processing, counting the file calls from the moment it is handed the delivery.
class KilledAtFileCall final : public ItemProcessor {
public:
    KilledAtFileCall(ItemProcessor& processing, long n) : m_processing(processing), m_n(n) {}
    bool Start(DownloadItem& item, int row, const AgentSettings& settings) override
    {
        KillAtFileCall(m_n);
        return m_processing.Start(item, row, settings);
    }
    bool Running() const override { return m_processing.Running(); }

private:
    ItemProcessor& m_processing;
    long m_n;
};

struct Road {
    const char* name;
    bool video;
    bool mp3;                // audio: an MP3 that gets its ID3 tag, else a WAV that gets its cart chunk
    bool mediaLibrary;       // audio: added to the media library, which keeps its own copy
    bool xmlBesideTheAsset;  // else in the XML folder
    bool digestFails = false;  // audio: its processing fails at the digest and reports it failed
};

void PrintTo(const Road& road, std::ostream* out) { *out << road.name; }

constexpr const char* kDeliveryXmlWithDestinations =
    "<Video><MediaID>204</MediaID><Title>Clip</Title></Video><Destinations><Destination><ContactListID>1207"
    "</ContactListID><ContactListName>Ingest</ContactListName></Destination></Destinations>";

class KillSweepTest : public CycleTest, public ::testing::WithParamInterface<Road> {
protected:
    void SetUp() override
    {
        CycleTest::SetUp();
        const Road& road = GetParam();
        settings.download_xml = 1;
        settings.download_xml_to_asset = road.xmlBesideTheAsset;
        settings.download_xml_path = home / "xml";
        settings.copymove_active_rule_count = 1;
        options.mediaLibraryFolder = home / "library";
        if (road.video) {
            MakeVideo(served / "clip.mp4", 1);
            m_reply = AnnounceCaptionedVideo();
            settings.video_download_folder_create_sdhd_folder = 1;
            settings.post_process = 1;
            settings.copymove_active_rule_count = 2;
            settings.copymove_rule_2_active = 1;
            settings.copymove_rule_2_type = kRuleVideo;
            settings.copymove_rule_2_format = kRuleMpgSd;
            settings.copymove_rule_2_action = kRuleCopy;
            settings.copymove_rule_2_path = home / "rule";
            // Rule 1's program notes each run outside the home.
            WriteFile(Program(), "#!/bin/sh\necho \"$1\" >> \"$0.runs\"\n");
            std::filesystem::permissions(Program(), std::filesystem::perms::owner_all);
            settings.copymove_rule_1_active = 1;
            settings.copymove_rule_1_type = kRuleVideo;
            settings.copymove_rule_1_action = kRuleExe;
            settings.copymove_rule_1_path = Program() + " %filename%";
        } else {
            // Longer than 30 s: marked; the cart chunk or the tag then changes the file before its placement.
            const std::string name = road.mp3 ? "long.mp3" : "long.wav";
            road.mp3 ? MakeMp3(served / name, 31) : MakeWav(served / name, 31);
            const auto size = std::int64_t(std::filesystem::file_size(served / name));
            m_reply = Announce({"Audio", "Long Song", name, size, 104, 204, 1, ""});
            const std::string digest = road.digestFails ? std::string(32, '0') : Md5sum(served / name);
            m_reply.insert(m_reply.find("</Audio>"), "<CRCCheck>" + digest + "</CRCCheck>" +
                                                         (road.mp3 ? "<DownloadFormatID>3</DownloadFormatID>" : ""));
            settings.add_audio_cartChunk = 1;
            settings.mp3_id3_sync = 1;
            settings.move_Audio_to_iTunes = road.mediaLibrary;
            settings.iTunes_remove_Audio_download = road.mediaLibrary;
            UseOneWavCopyRule(settings, home / "rule");
            if (road.mp3) settings.copymove_rule_1_format = kRuleMp3;
        }
    }

    void TearDown() override
    {
        KillAtFileCall(0);
        KillNoServiceRequest();
        CycleTest::TearDown();
    }

    std::string Program() const { return served / "program.sh"; }

    // The home as before the delivery, and the service offering it.
    void Prepare()
    {
        for (const char* folder : {"audio", "video", "rule", "library", "xml", "ingest", "data"})
            std::filesystem::remove_all(home / folder);
        for (const char* folder : {"data/tmp", "data/config", "audio", "video", "rule", "xml"})
            std::filesystem::create_directories(home / folder);
        std::filesystem::remove(Program() + ".runs");
        WriteFile(home / "data/config/postProcess.xml",
                  "<?xml version=\"1.0\"?>\n<PostProcess><Destinations><Destination><ContactListID>1207"
                  "</ContactListID><SDFolder>" +
                      home.path() + "/ingest/SD</SDFolder><HDFolder>" + home.path() +
                      "/ingest/HD</HDFolder></Destination></Destinations></PostProcess>\n");
        service.reset();
        if (GetParam().video) service.setReply("GetAssetXml", kDeliveryXmlWithDestinations);
        service.setDeliveries({m_reply}, true);
        MakeCycle(TestRoutes());
    }

    // The cycle with the real processing in a child process, killed at the
    // `n`-th file call of its processing (0: never), or where `armed` arms a
    // kill before the first check. True when it was killed.
    bool RunKilledAt(long n, const std::function<void()>& armed = {})
    {
        const pid_t child = fork();
        if (child == 0) {
            ScriptedWatermarkEngine engine;
            DownloadProcessing processing(*cycle, engine, rules, options);
            KilledAtFileCall killed(processing, n);
            cycle->SetProcessor(&killed);
            if (armed) armed();
            cycle->StartDownloadCheck(true);
            const bool ended = RunUntil([this] { return !cycle->IsRunning(); }, std::chrono::seconds(120));
            KillAtFileCall(0);
            KillNoServiceRequest();
            _exit(ended ? 0 : 1);
        }
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) ? WEXITSTATUS(status) == 0 : WTERMSIG(status) == SIGKILL);
        return WIFSIGNALED(status);
    }

    // The program's next start: its clean-ups, then a cycle that processes the records.
    void StartAgain()
    {
        DeleteFolderFiles(home / "data/tmp/", HandedDeliveryFiles(home.path()));
        // The media library of the test stands where the program's own would.
        std::vector<std::string> folders = WriterTargetFolders(settings);
        folders.push_back(options.mediaLibraryFolder);
        RemoveWriterLeftovers(settings, folders);
        MakeCycle(TestRoutes());
        ScriptedWatermarkEngine engine;
        DownloadProcessing processing(*cycle, engine, rules, options);
        cycle->SetProcessor(&processing);
        ASSERT_TRUE(cycle->StartDownloadCheck(true));
        ASSERT_TRUE(RunCycle());
        cycle->SetProcessor(nullptr);
    }

    // The next start in a child process, killed where `armed` arms it. True when it was killed.
    bool StartAgainKilledAt(const std::function<void()>& armed)
    {
        const pid_t child = fork();
        if (child == 0) {
            armed();
            StartAgain();
            KillNoServiceRequest();
            _exit(HasFailure() ? 1 : 0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) ? WEXITSTATUS(status) == 0 : WTERMSIG(status) == SIGKILL);
        return WIFSIGNALED(status);
    }

    // Every file the delivery left outside data/, by path below the home: media by content, the rest by name.
    std::map<std::string, std::string> Outcome() const
    {
        std::map<std::string, std::string> files;
        for (const std::string& path : FilesBelow(home.path())) {
            if (path.starts_with("data/")) continue;
            const bool media = path.ends_with(".wav") || path.ends_with(".mp3") || path.ends_with(".mp4") ||
                               path.ends_with(".scc");
            files[path] = media ? Md5sum(home / path) : std::string();
        }
        return files;
    }

    // Every delivery XML names a file that is there.
    void ExpectXmlsNameFilesThatExist() const
    {
        for (const std::string& path : FilesBelow(home.path())) {
            if (!path.ends_with(".xml") || path.starts_with("data/")) continue;
            const std::string location = XPathText(home / path, "string(//*[local-name()=\"FileLocation\"])");
            EXPECT_FALSE(location.empty()) << path;
            EXPECT_TRUE(std::filesystem::exists(location)) << path << " names " << location;
        }
    }

    // The web operations the service heard (over HTTP, not the socket server's transfers), in order.
    std::vector<std::string> OperationsHeard() const
    {
        std::vector<std::string> heard;
        for (const auto& request : service.requests())
            if (request.contains("method") && request["operation"].is_string() &&
                !request["operation"].get<std::string>().empty())
                heard.push_back(request["operation"].get<std::string>());
        return heard;
    }

    // The outcome reports as a start finds them: how often the service heard
    // each, and which of them the record still owes.
    struct Reports {
        std::map<std::string, std::size_t> heard;
        std::set<std::string> owed;
    };

    Reports ReportsNow() const
    {
        Reports now;
        for (const char* operation : {"DownloadAsset_Completed", "DownloadAsset_Failed"})
            now.heard[operation] = ReportedIds(operation).size();
        for (const OutcomeReport& report : OwedHandedReports(home.path(), 104))
            now.owed.insert(report.outcome == DeliveryOutcome::Completed ? "DownloadAsset_Completed"
                                                                         : "DownloadAsset_Failed");
        return now;
    }

    // Each report the delivery owes reached the service once, and once more
    // after a start that found it owed although the service had heard it: a
    // kill fell after the service took it, before the program heard so.
    void ExpectOneOutcome(const Reports& before = {})
    {
        for (const char* operation : {"DownloadAsset_Completed", "DownloadAsset_Failed"}) {
            const bool owes = operation == std::string("DownloadAsset_Completed") || GetParam().digestFails;
            const std::size_t heard = before.heard.count(operation) ? before.heard.at(operation) : 0;
            const std::size_t sent = heard + (heard == 0 || before.owed.count(operation) ? 1 : 0);
            EXPECT_EQ(ReportedIds(operation), std::vector<int>(owes ? sent : 0, 104)) << operation;
        }
        EXPECT_EQ(FilesIn(home / "data/tmp"), std::vector<std::string>{});
        EXPECT_EQ(FilesIn(home / "data/processing"), std::vector<std::string>{}) << "the record goes at the outcome";
        if (GetParam().video) EXPECT_FALSE(ReadFile(Program() + ".runs").empty()) << "the program ran";
    }

    std::string m_reply;
    UserCopyMoveRules rules;
    ProcessingOptions options;
};

}  // namespace

TEST_P(KillSweepTest, AKillAtAnyFileCallEndsAsARunWithoutAKill)
{
    Prepare();
    ASSERT_FALSE(RunKilledAt(0));
    const std::map<std::string, std::string> unkilled = Outcome();
    ExpectOneOutcome();
    ExpectXmlsNameFilesThatExist();
    if (GetParam().digestFails)
        ASSERT_TRUE(unkilled.empty()) << "nothing placed";
    else
        ASSERT_GE(unkilled.size(), 3u) << "the placed file, its XML and a copy at least";
    if (GetParam().video)
        for (const char* file : {"video/SD/Local Band - Clip.mp4", "video/SD/Local Band - Clip.scc",
                                 "rule/Local Band - Clip.mp4", "ingest/SD/Local Band - Clip.mp4",
                                 "ingest/SD/Local Band - Clip.xml"})
            ASSERT_EQ(unkilled.count(file), 1u) << file << " is made on the video's road";

    for (long n = 1;; ++n) {
        SCOPED_TRACE("killed at file call " + std::to_string(n));
        Prepare();
        if (!RunKilledAt(n)) {
            std::cout << "[          ] the processing ends after " << n - 1 << " file calls\n";
            break;
        }
        StartAgain();
        EXPECT_EQ(Outcome(), unkilled);
        ExpectOneOutcome();
        ExpectXmlsNameFilesThatExist();
        if (HasFailure()) break;  // the first call that goes wrong tells it all
    }
}

// A request of the delivery killed at its entry or its return; when that
// leaves a report owed, the next start is killed in turn inside each of its
// requests (those that send what is owed among them), and started again.
TEST_P(KillSweepTest, AKillInsideAnyServiceRequestSendsEachReportOnce)
{
    Prepare();
    ASSERT_FALSE(RunKilledAt(0));
    const std::map<std::string, std::string> unkilled = Outcome();
    ExpectOneOutcome();
    const std::vector<std::string> requests = OperationsHeard();
    ASSERT_EQ(std::count(requests.begin(), requests.end(), "DownloadAsset_Completed"), 1);
    ASSERT_EQ(std::count(requests.begin(), requests.end(), "DownloadAsset_Failed"), GetParam().digestFails ? 1 : 0);

    int runs = 0;
    // The kills of one run: each request of `operations` at its entry and its return.
    const auto eachKill = [](const std::vector<std::string>& operations,
                             const std::function<void(const std::string&, int, RequestMoment)>& kill) {
        std::map<std::string, int> occurrences;
        for (const std::string& operation : operations) {
            const int occurrence = ++occurrences[operation];
            for (const RequestMoment moment : {RequestMoment::Entry, RequestMoment::Return})
                kill(operation, occurrence, moment);
        }
    };
    const auto armed = [this](const std::string& operation, int occurrence, RequestMoment moment) {
        return [=, this] { KillAtServiceRequest(service.port(), operation, occurrence, moment); };
    };
    const auto named = [](const std::string& operation, int occurrence, RequestMoment moment) {
        return std::string(moment == RequestMoment::Return ? "the return" : "the entry") + " of " + operation +
               " #" + std::to_string(occurrence);
    };
    eachKill(requests, [&](const std::string& operation, int occurrence, RequestMoment moment) {
        if (HasFailure()) return;  // the first request that goes wrong tells it all
        SCOPED_TRACE("killed at " + named(operation, occurrence, moment));
        const auto killFirst = [&] {
            Prepare();
            ASSERT_TRUE(RunKilledAt(0, armed(operation, occurrence, moment))) << "the request is made";
            ++runs;
        };
        killFirst();
        const Reports before = ReportsNow();
        if (operation.starts_with("DownloadAsset_"))
            EXPECT_EQ(before.owed.count(operation), 1u) << "owed until the service took it";
        const std::size_t heardBefore = OperationsHeard().size();
        StartAgain();
        EXPECT_EQ(Outcome(), unkilled);
        ExpectOneOutcome(before);
        ExpectXmlsNameFilesThatExist();
        if (before.owed.empty() || HasFailure()) return;

        const std::vector<std::string> heard = OperationsHeard();
        const std::vector<std::string> resumed(heard.begin() + std::ptrdiff_t(heardBefore), heard.end());
        eachKill(resumed, [&](const std::string& again, int againOccurrence, RequestMoment againMoment) {
            if (HasFailure()) return;
            SCOPED_TRACE("and the next start killed at " + named(again, againOccurrence, againMoment));
            killFirst();
            ASSERT_TRUE(StartAgainKilledAt(armed(again, againOccurrence, againMoment))) << "the request is made";
            ++runs;
            const Reports beforeLast = ReportsNow();
            StartAgain();
            EXPECT_EQ(Outcome(), unkilled);
            ExpectOneOutcome(beforeLast);
            ExpectXmlsNameFilesThatExist();
        });
    });
    std::cout << "[          ] " << runs << " runs killed inside a request; the requests of a run without a kill:";
    for (const std::string& operation : requests) std::cout << " " << operation;
    std::cout << "\n";
}

INSTANTIATE_TEST_SUITE_P(Roads, KillSweepTest,
                         ::testing::Values(Road{"Wav", false, false, false, true},
                                           Road{"WavIntoTheMediaLibrary", false, false, true, false},
                                           Road{"Mp3", false, true, false, true},
                                           Road{"VideoXmlBesideTheAsset", true, false, false, true},
                                           Road{"VideoXmlInItsFolder", true, false, false, false},
                                           Road{"WavWhoseDigestFails", false, false, false, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });
