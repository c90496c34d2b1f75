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
#include "platform/fs/BackgroundRemoval.h"
#include "platform/fs/VersionedFile.h"
#include "tests/download/processing/ProcessingFixture.h"
#include "tests/download/processing/ScriptedWatermarkEngine.h"
#include "tests/download/workflow/CycleFixture.h"
#include "tests/download/workflow/FileCallKiller.h"
#include "tests/download/workflow/ServiceRequestKiller.h"
#include "tests/support/SmallFileSystem.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <tuple>
#include <unistd.h>

using namespace plenk;
using namespace plenk::test;

namespace {

// The cycle's processing, counting the file calls from the moment it is handed the delivery.
class KilledAtFileCall final : public ItemProcessor {
public:
    KilledAtFileCall(ItemProcessor& processing, long n, FileCallMoment moment)
        : m_processing(processing), m_n(n), m_moment(moment)
    {
    }
    bool Start(DownloadItem& item, int row, const AgentSettings& settings) override
    {
        KillAtFileCall(m_n, m_moment);
        return m_processing.Start(item, row, settings);
    }
    bool Running() const override { return m_processing.Running(); }

private:
    ItemProcessor& m_processing;
    long m_n;
    FileCallMoment m_moment;
};

// Runs `run` (true when it came to its end) in a child process, which a
// file call may kill; true when it was killed. Returns once `service` has
// every request the child made: one still on its way at the kill counts.
bool KilledInAChild(const LocalService& service, const std::function<bool()>& run)
{
    const pid_t child = fork();
    if (child == 0) {
        alarm(300);  // a child that hangs ends by the alarm, which fails the run
        const bool ended = run();
        KillAtFileCall(0);
        KillNoServiceRequest();
        platform::WaitForBackgroundRemovals();  // as the program's exit does
        _exit(ended ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) ? WEXITSTATUS(status) == 0 : WTERMSIG(status) == SIGKILL);
    service.waitUntilQuiet();
    return WIFSIGNALED(status);
}

struct Road {
    const char* name;
    bool video = false;
    bool mp3 = false;                // audio: an MP3 that gets its ID3 tag, else a WAV that gets its cart chunk
    bool mediaLibrary = false;       // audio: added to the media library, which keeps its own copy
    bool xmlBesideTheAsset = false;  // else in the XML folder
    bool deliveryXml = true;
    bool digestFails = false;        // audio: its processing fails at the digest and reports it failed
    bool encrypted = false;          // audio: served encrypted, decrypted as it arrives
    bool moveRule = false;           // audio: its rule moves the WAV out of the download folder
    bool acrossFileSystems = false;  // audio: the download folder lies on another file system
};

void PrintTo(const Road& road, std::ostream* out) { *out << road.name; }

}  // namespace

namespace plenk::test {

void PrintTo(FileCallMoment moment, std::ostream* out)
{
    *out << (moment == FileCallMoment::Before ? "before" : "after");
}

}  // namespace plenk::test

namespace {

constexpr const char* kDeliveryXmlWithDestinations =
    "<Video><MediaID>204</MediaID><Title>Clip</Title></Video><Destinations><Destination><ContactListID>1207"
    "</ContactListID><ContactListName>Ingest</ContactListName></Destination></Destinations>";

// A delivery on one road, the program run and started again in child processes.
class RoadTest : public CycleTest {
protected:
    virtual const Road& road() const = 0;

    void SetUp() override
    {
        CycleTest::SetUp();
        const Road& road = this->road();
        settings.download_xml = road.deliveryXml;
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
            std::string name = road.mp3 ? "long.mp3" : "long.wav";
            road.mp3 ? MakeMp3(served / name, 31) : MakeWav(served / name, 31);
            if (road.encrypted) {
                settings.decrypt_pass_phrase = "phrase";
                EncryptWithOpenSsl(served / name, served / (name + ".plenk"), settings.decrypt_pass_phrase);
                name += ".plenk";
            }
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
            if (road.moveRule) settings.copymove_rule_1_action = kRuleMove;
            if (road.acrossFileSystems) PlaceOnAnotherFileSystem(home / "audio");
        }
    }

    void TearDown() override
    {
        PlaceOnAnotherFileSystem({});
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
        if (road().video) service.setReply("GetAssetXml", kDeliveryXmlWithDestinations);
        service.setDeliveries({m_reply}, true);
        MakeCycle(TestRoutes());
    }

    // The cycle with the real processing in a child process, killed at the
    // `n`-th file call of its processing (0: never) at `m_moment`, or where
    // `armed` arms a kill before the first check. True when it was killed.
    bool RunKilledAt(long n, const std::function<void()>& armed = {})
    {
        return KilledInAChild(service, [&] {
            ScriptedWatermarkEngine engine;
            DownloadProcessing processing(*cycle, engine, rules, options);
            KilledAtFileCall killed(processing, n, m_moment);
            cycle->SetProcessor(&killed);
            if (armed) armed();
            cycle->StartDownloadCheck(true);
            return RunUntil([this] { return !cycle->IsRunning(); }, std::chrono::seconds(120));
        });
    }

    // The program's next start: its clean-ups, then a cycle that processes the records.
    void StartAgain()
    {
        DeleteFolderFiles(home.path(), "data/tmp/", HandedDeliveryFiles(home.path()));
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
        return KilledInAChild(service, [&] {
            armed();
            StartAgain();
            return !HasFailure();
        });
    }

    // Every file the delivery left outside data/, by path below the home: media by content, the rest by name.
    std::map<std::string, std::string> Outcome() const
    {
        std::map<std::string, std::string> files;
        for (const std::string& path : FilesBelow(home.path())) {
            if (path.starts_with("data/")) continue;
            const bool media =
                path.ends_with(".wav") || path.ends_with(".mp3") || path.ends_with(".mp4") || path.ends_with(".scc");
            // By its bytes, read here rather than by a tool's process: a sweep takes this after every kill.
            files[path] = media ? std::to_string(std::hash<std::string>{}(ReadFile(home / path))) : std::string();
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

    // How often a report may have reached the service after one more start
    // than `before` tells: once more when the record owes it, or when the
    // service never heard it; else no more. A report heard and still owed is
    // the one a kill fell on after the service took it, before the program
    // noted so: the next start sends it again, once.
    static std::size_t MostHeardAfterAStart(const Reports& before, const std::string& operation)
    {
        const std::size_t heard = before.heard.count(operation) ? before.heard.at(operation) : 0;
        return heard + (heard == 0 || before.owed.count(operation) ? 1 : 0);
    }

    // A killed start sent no report beyond what the state it found allows.
    static void ExpectNoExtraReport(const Reports& before, const Reports& after)
    {
        for (const auto& [operation, heard] : after.heard)
            EXPECT_LE(heard, MostHeardAfterAStart(before, operation))
                << operation << " sent again although noted sent, or twice by one start";
    }

    // Each report the delivery owes reached the service once, and once more
    // after each kill that fell between the service's taking it and the note.
    void ExpectOneOutcome(const Reports& before = {})
    {
        for (const char* operation : {"DownloadAsset_Completed", "DownloadAsset_Failed"}) {
            const bool owes = operation == std::string("DownloadAsset_Completed") || road().digestFails;
            const std::size_t sent = MostHeardAfterAStart(before, operation);
            EXPECT_EQ(ReportedIds(operation), std::vector<int>(owes ? sent : 0, 104)) << operation;
        }
        EXPECT_EQ(FilesIn(home / "data/tmp"), std::vector<std::string>{});
        EXPECT_EQ(FilesIn(home / "data/processing"), std::vector<std::string>{}) << "the record goes at the outcome";
        if (road().video) {
            EXPECT_FALSE(ReadFile(Program() + ".runs").empty()) << "the program ran";
        }
    }

    std::string m_reply;
    UserCopyMoveRules rules;
    ProcessingOptions options;
    FileCallMoment m_moment = FileCallMoment::Before;
};

class KillSweepTest : public RoadTest, public ::testing::WithParamInterface<Road> {
protected:
    const Road& road() const override { return GetParam(); }
};

}  // namespace

namespace {

// A road killed just before, or just after, each file call.
class FileCallKillSweepTest : public RoadTest, public ::testing::WithParamInterface<std::tuple<Road, FileCallMoment>> {
protected:
    const Road& road() const override { return std::get<0>(GetParam()); }

    void SetUp() override
    {
        RoadTest::SetUp();
        m_moment = std::get<1>(GetParam());
        TellKilledFileCallIn(m_told);
    }

    void TearDown() override
    {
        TellKilledFileCallIn({});
        RoadTest::TearDown();
    }

    // Run killed at the `n`-th file call: what the call was, as the killer told it.
    std::string KilledCall(long n)
    {
        std::filesystem::remove(m_told);
        if (!RunKilledAt(n)) return {};
        std::string told = ReadFile(m_told);
        if (told.empty()) return "(a call the killer did not tell)";
        std::replace(told.begin(), told.end(), '\n', ' ');
        told.pop_back();
        for (auto at = told.find(home.path()); at != std::string::npos; at = told.find(home.path()))
            told.replace(at, home.path().size(), "~");
        return told;
    }

    // No second name ("Name(1).ext") anywhere outside the program's data: no step was done twice.
    void ExpectNoSecondNames() const
    {
        for (const std::string& path : FilesBelow(home.path()))
            if (!path.starts_with("data/")) {
                EXPECT_EQ(path.find("(1)"), std::string::npos) << path;
            }
    }

    std::size_t FailuresSoFar() const
    {
        const ::testing::TestResult& result = *::testing::UnitTest::GetInstance()->current_test_info()->result();
        std::size_t failures = 0;
        for (int i = 0; i < result.total_part_count(); ++i) failures += result.GetTestPartResult(i).failed() ? 1 : 0;
        return failures;
    }

    const std::string m_told = served / "killed-call";
};

}  // namespace

// Whatever file call the kill falls just before or just after, the next
// start ends the delivery as a run without a kill does: one copy of each
// file (post-processing's among them), every XML naming a file that is
// there, one Completed, nothing left in data/tmp, the record gone. The
// first call that goes wrong tells it all; PLENK_SWEEP_ALL=1 lists each.
TEST_P(FileCallKillSweepTest, AKillAtAnyFileCallEndsAsARunWithoutAKill)
{
    Prepare();
    ASSERT_FALSE(RunKilledAt(0));
    const std::map<std::string, std::string> unkilled = Outcome();
    ExpectOneOutcome();
    ExpectXmlsNameFilesThatExist();
    if (road().digestFails) {
        ASSERT_TRUE(unkilled.empty()) << "nothing placed";
    } else {
        ASSERT_GE(unkilled.size(), road().moveRule ? 2u : 3u) << "the placed file, its XML and a copy at least";
    }
    if (road().video) {
        for (const char* file :
             {"video/SD/Local Band - Clip.mp4", "video/SD/Local Band - Clip.scc", "rule/Local Band - Clip.mp4",
              "ingest/SD/Local Band - Clip.mp4", "ingest/SD/Local Band - Clip.xml"})
            ASSERT_EQ(unkilled.count(file), 1u) << file << " is made on the video's road";
    }
    if (road().moveRule) {
        ASSERT_EQ(unkilled.count("rule/Local Band - Long Song.wav"), 1u) << "moved";
    }
    ASSERT_FALSE(HasFailure());

    const char* all = std::getenv("PLENK_SWEEP_ALL");
    const bool sweepAll = all != nullptr && std::string(all) == "1";
    std::vector<std::string> failing;
    for (long n = 1;; ++n) {
        Prepare();
        const std::string call = KilledCall(n);
        if (call.empty()) {
            std::cout << "[          ] the processing ends after " << n - 1 << " file calls\n";
            break;
        }
        SCOPED_TRACE("killed " + std::string(m_moment == FileCallMoment::Before ? "just before" : "just after") +
                     " file call " + call);
        const std::size_t failures = FailuresSoFar();
        StartAgain();
        EXPECT_EQ(Outcome(), unkilled);
        ExpectNoSecondNames();
        ExpectOneOutcome();
        ExpectXmlsNameFilesThatExist();
        if (FailuresSoFar() == failures) continue;
        failing.push_back(call);
        if (!sweepAll) break;  // the first call that goes wrong tells it all
    }
    for (const std::string& call : failing) std::cout << "[  FAILING ] file call " << call << "\n";
}

INSTANTIATE_TEST_SUITE_P(
    Roads, FileCallKillSweepTest,
    ::testing::Combine(
        ::testing::Values(Road{"Wav", false, false, false, true},
                          Road{"WavIntoTheMediaLibrary", false, false, true, false},
                          Road{"Mp3", false, true, false, true},
                          Road{.name = "EncryptedWav", .xmlBesideTheAsset = true, .encrypted = true},
                          Road{.name = "WavMovedByItsRule", .xmlBesideTheAsset = true, .moveRule = true},
                          Road{.name = "WavAcrossFileSystems", .xmlBesideTheAsset = true, .acrossFileSystems = true},
                          Road{"VideoXmlBesideTheAsset", true, false, false, true},
                          Road{"VideoXmlInItsFolder", true, false, false, false},
                          Road{"WavWhoseDigestFails", false, false, false, true, true, true}),
        ::testing::Values(FileCallMoment::Before, FileCallMoment::After)),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) +
               (std::get<1>(info.param) == FileCallMoment::Before ? "KilledBefore" : "KilledAfter");
    });

namespace {

namespace fs = std::filesystem;

// One note of a record that names a file, as its line reads: "#<key> <path>"
// ("placed", "xml", "copy rule1", "done sdhd" ...).
struct PathNote {
    std::string key;
    std::string path;
};

std::string RecordText(const std::string& record)
{
    std::string text;
    return platform::ReadLatestVersion(record, text) ? text : std::string();
}

// The notes of the record that name a file, with the step it has reached.
std::vector<PathNote> PathNotes(const std::string& text, int& step)
{
    std::vector<PathNote> notes;
    step = 0;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (!line.starts_with("#")) continue;
        const auto space = line.find(' ');
        if (space == std::string::npos) continue;
        const std::string key = line.substr(1, space - 1), rest = line.substr(space + 1);
        if (key == "step") step = std::stoi(rest);
        if (key == "placed" || key == "xml") notes.push_back({key, rest});
        const auto second = rest.find(' ');
        if ((key == "copy" || key == "done") && second != std::string::npos) {
            const std::string name = rest.substr(0, second);
            // The program's note and the post-processing's begun mark name no file of their own.
            if (name != kHandedRuleProgram && name != kHandedPostProcess)
                notes.push_back({key + " " + name, rest.substr(second + 1)});
        }
    }
    return notes;
}

// The note `key` of the record, as a run killed at the same call left it
// (a download's name in data/tmp differs from run to run).
PathNote NoteOf(const std::string& text, const std::string& key)
{
    int step = 0;
    for (const PathNote& note : PathNotes(text, step))
        if (note.key == key) return note;
    ADD_FAILURE() << "no note #" << key;
    return {key, {}};
}

// The record with one note's path changed, as a user might leave it (what
// identifies its file stays); a begun step's note may be turned into a finished one.
void AlterNote(const std::string& record, const PathNote& note, const std::string& path, bool done)
{
    std::string text = RecordText(record);
    const std::string line = "#" + note.key + " " + note.path + "\n";
    const auto at = text.find(line);
    ASSERT_NE(at, std::string::npos) << line;
    const std::string key = done ? "done" + note.key.substr(note.key.find(' ')) : note.key;
    text.replace(at, line.size(), "#" + key + " " + path + "\n");
    ASSERT_TRUE(platform::WriteVersion(record, text));
}

// A user's own thing that a note is changed to name, made in `folder` (the
// folder of the note's step); `outside` holds the user's files "victim<ext>".
struct Alteration {
    const char* name;
    std::function<std::string(const fs::path& folder, const fs::path& outside, const std::string& ext)> make;
    bool noteDone = false;  // a begun step's note turned into a finished one
};

std::string AnotherFile(const fs::path& folder, const fs::path&, const std::string& ext)
{
    WriteFile(folder / ("another" + ext), "a file of the user's own: another" + ext + "\n");
    return (folder / ("another" + ext)).string();
}

const Alteration kAlterations[] = {
    {"outside", [](const fs::path&, const fs::path& outside,
                   const std::string& ext) { return (outside / ("victim" + ext)).string(); }},
    {"through ..",
     [](const fs::path& folder, const fs::path& outside, const std::string& ext) {
         return (folder / fs::relative(outside, folder) / ("victim" + ext)).string();
     }},
    {"through a linked folder",
     [](const fs::path& folder, const fs::path& outside, const std::string& ext) {
         fs::create_directory_symlink(outside, folder / "linked");
         return (folder / "linked" / ("victim" + ext)).string();
     }},
    {"a link as the file",
     [](const fs::path& folder, const fs::path& outside, const std::string& ext) {
         fs::create_symlink(outside / ("victim" + ext), folder / ("link" + ext));
         return (folder / ("link" + ext)).string();
     }},
    {"a FIFO",
     [](const fs::path& folder, const fs::path&, const std::string& ext) {
         const fs::path fifo = folder / ("fifo" + ext);
         EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
         return fifo.string();
     }},
    {"a folder",
     [](const fs::path& folder, const fs::path&, const std::string& ext) {
         fs::create_directory(folder / ("folder" + ext));
         return (folder / ("folder" + ext)).string();
     }},
    {"another file in the folder", AnotherFile},
    {"another file in the folder, noted done", AnotherFile, true},
};

// What a user's things are, by path: a file's bytes, a link's target, a FIFO, a folder's entries.
std::map<std::string, std::string> UsersThings(const std::vector<fs::path>& paths)
{
    std::map<std::string, std::string> things;
    for (const fs::path& path : paths) {
        const fs::file_status status = fs::symlink_status(path);
        if (fs::is_symlink(status))
            things[path] = "link to " + fs::read_symlink(path).string();
        else if (fs::is_fifo(status))
            things[path] = "FIFO";
        else if (fs::is_directory(status))
            things[path] = "folder of " + std::to_string(std::distance(fs::directory_iterator(path), {}));
        else if (fs::is_regular_file(status))
            things[path] = ReadFile(path);
        else
            things[path] = "gone";
    }
    return things;
}

class AlteredNoteTest : public KillSweepTest {
protected:
    // The user's own files outside the program's folders, each with a stale
    // temporary name beside it that a writer which ended left.
    std::vector<fs::path> MakeOutside()
    {
        const fs::path outside = served / "outside";
        fs::remove_all(outside);
        fs::create_directories(outside);
        const pid_t gone = fork();
        if (gone == 0) _exit(0);
        waitpid(gone, nullptr, 0);
        std::vector<fs::path> files;
        for (const char* ext : {".wav", ".mp3", ".mp4", ".xml", ".scc", ".wm", ".cart", ".tags", ""}) {
            const std::string victim = "victim" + std::string(ext);
            files.push_back(outside / victim);
            WriteFile(files.back(), "a file of the user's own: " + victim + "\n");
            files.push_back(outside / (victim + ".tmp." + std::to_string(gone) + ".AbCdEf"));
            WriteFile(files.back(), "a stale temporary file beside " + victim + "\n");
        }
        return files;
    }

    // The folder a note's step writes in.
    fs::path FolderOf(const PathNote& note, const std::string& record) const
    {
        if (!note.path.empty()) return fs::path(note.path).parent_path();
        // An XML not written yet: where it would be.
        int step = 0;
        for (const PathNote& other : PathNotes(RecordText(record), step))
            if (other.key == "placed" && GetParam().xmlBesideTheAsset) return fs::path(other.path).parent_path();
        return home / "xml";
    }
};

}  // namespace

// Killed right after each note that names a file, then that note changed to
// name something of the user's (outside, through "..", through a linked
// folder, a link, a FIFO, a folder, another file in the step's own folder):
// the next start changes nothing of it and takes none of it for the
// delivery's file; a placed delivery is reported Failed only when its own
// place is what was changed, and no delivered file is lost.
TEST_P(AlteredNoteTest, AnAlteredNoteChangesNothingOfTheUsersAndTakesNothingForeign)
{
    // A Move removes the placed file once its copy is done.
    if (!GetParam().video) settings.copymove_rule_1_action = kRuleMove;
    Prepare();
    ASSERT_FALSE(RunKilledAt(0));
    std::set<std::string> delivered;
    for (const auto& [path, md5] : Outcome())
        if (!md5.empty()) delivered.insert(md5);

    const std::string record = home / "data/processing/104.delivery";
    // Each note at the step that made it.
    struct Made {
        long n;
        int step;
        PathNote note;
    };
    std::vector<Made> made;
    std::set<std::string> seen;
    for (long n = 1;; ++n) {
        Prepare();
        if (!RunKilledAt(n)) break;
        int step = 0;
        for (const PathNote& note : PathNotes(RecordText(record), step)) {
            const bool change =
                note.key.ends_with(" mark") || note.key.ends_with(" cart") || note.key.ends_with(" tags");
            const bool inTmp = note.path.starts_with(home / "data/tmp/");
            if ((change && step > 0) ||
                !seen.insert(std::to_string(step) + note.key + " " + (inTmp ? "data/tmp" : note.path)).second)
                continue;
            made.push_back({n, step, note});
        }
    }
    ASSERT_FALSE(made.empty());
    std::cout << "[          ] " << made.size() << " notes, each changed in up to " << std::size(kAlterations)
              << " ways\n";

    for (const Made& at : made) {
        for (const Alteration& alteration : kAlterations) {
            if (alteration.noteDone && !at.note.key.starts_with("copy ")) continue;
            SCOPED_TRACE("killed at file call " + std::to_string(at.n) + ", step " + std::to_string(at.step) + ", #" +
                         at.note.key + " " + at.note.path + " changed to " + alteration.name);
            Prepare();
            ASSERT_TRUE(RunKilledAt(at.n));
            const PathNote note = NoteOf(RecordText(record), at.note.key);
            std::vector<fs::path> users = MakeOutside();
            const fs::path folder = FolderOf(note, record);
            fs::create_directories(folder);
            const std::string ext = note.path.empty() ? ".xml" : fs::path(note.path).extension().string();
            const std::string altered = alteration.make(folder, served / "outside", ext);
            // The start clears data/tmp of what no record names: what is there is the program's own.
            if (!altered.starts_with(home / "data/")) users.push_back(altered);
            const auto before = UsersThings(users);
            AlterNote(record, note, altered, alteration.noteDone);
            StartAgain();

            EXPECT_EQ(UsersThings(users), before) << "nothing of the user's changes";
            for (const std::string& path : FilesBelow(home.path())) {
                // A link to the user's file (its relative path leads out of the home) is the change itself.
                if (!path.starts_with("data/") && !path.starts_with("..") && home / path != altered) {
                    EXPECT_FALSE(ReadFile(home / path).starts_with("a file of the user's own"))
                        << path << " is a copy of the user's file";
                }
            }
            for (const std::string& path : FilesBelow(home.path())) {
                if (!path.ends_with(".xml") || path.starts_with("data/") || path.starts_with("..") ||
                    home / path == altered)
                    continue;
                const std::string location = XPathText(home / path, "string(//*[local-name()=\"FileLocation\"])");
                EXPECT_NE(location, altered) << path << " names the user's file";
                EXPECT_FALSE(location.starts_with(served / "outside")) << path << " names " << location;
            }
            EXPECT_EQ(ReportedIds("DownloadAsset_Completed"), std::vector<int>{104});
            EXPECT_EQ(FilesIn(home / "data/processing"), std::vector<std::string>{});
            if (at.step > 0 && at.note.key != "placed") {
                EXPECT_TRUE(ReportedIds("DownloadAsset_Failed").empty()) << "placed, and its place is not in doubt";
            }
            if (ReportedIds("DownloadAsset_Failed").empty()) {
                std::set<std::string> now;
                for (const auto& [path, md5] : Outcome())
                    if (!md5.empty()) now.insert(md5);
                for (const std::string& md5 : delivered) EXPECT_EQ(now.count(md5), 1u) << "a delivered file is lost";
            }
            if (HasFailure()) return;  // the first case that goes wrong tells it all
        }
    }
}

// A record as an older version wrote it at every kill: without what
// identifies each noted file, or (the version before this one) with each
// noted file's inode and size but not its modification time; neither noted
// a delivery XML's bytes when it wrote it. The next start replaces and
// removes no file that was there (a step it cannot prove its own is left
// undone, or makes a file of its own), and the delivery has one outcome.
TEST_P(AlteredNoteTest, ARecordOfTheVersionBeforeNeverHasAFileReplacedOrRemoved)
{
    if (!GetParam().video) settings.copymove_rule_1_action = kRuleMove;
    const std::string record = home / "data/processing/104.delivery";
    const bool withoutIdentities = true, withoutModificationTimes = false;
    for (const bool form : {withoutIdentities, withoutModificationTimes})
        for (long n = 1;; ++n) {
            SCOPED_TRACE(
                "killed at file call " + std::to_string(n) +
                (form == withoutIdentities ? ", noted without identities" : ", noted without modification times"));
            Prepare();
            if (!RunKilledAt(n)) break;
            std::istringstream lines(RecordText(record));
            std::string older;
            for (std::string line; std::getline(lines, line);) {
                const bool identity =
                    line.starts_with("#id ") || line.starts_with("#placed-id ") || line.starts_with("#xml-id ");
                if (line.starts_with("#xml-bytes ") || (identity && form == withoutIdentities)) continue;
                if (identity) line.erase(line.rfind(' '));  // "<size> <inode>", as the version before noted it
                older += line + "\n";
            }
            if (!older.empty()) {
                ASSERT_TRUE(platform::WriteVersion(record, older));
            }
            std::map<std::string, std::string> before;
            for (const std::string& path : FilesBelow(home.path()))
                // What killed writers left (copies, atomic writes) is the program's own: its start removes it.
                if (!path.starts_with("data/") && path.find(".plenk-tmp.") == std::string::npos &&
                    path.find(".tmp.") == std::string::npos)
                    before[path] = Md5sum(home / path);
            StartAgain();

            for (const auto& [path, md5] : before)
                EXPECT_EQ(Md5sum(home / path), md5) << path << " was replaced or removed";
            EXPECT_EQ(ReportedIds("DownloadAsset_Completed"), std::vector<int>{104});
            EXPECT_LE(ReportedIds("DownloadAsset_Failed").size(), 1u);
            EXPECT_EQ(FilesIn(home / "data/processing"), std::vector<std::string>{});
            if (HasFailure()) break;
        }
}

INSTANTIATE_TEST_SUITE_P(Roads, AlteredNoteTest,
                         ::testing::Values(Road{"MovedWav", false, false, false, true},
                                           Road{"MovedWavIntoTheMediaLibrary", false, false, true, false},
                                           Road{"VideoXmlBesideTheAsset", true, false, false, true},
                                           Road{"VideoWithoutXml", true, false, false, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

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
        return std::string(moment == RequestMoment::Return ? "the return" : "the entry") + " of " + operation + " #" +
               std::to_string(occurrence);
    };
    eachKill(requests, [&](const std::string& operation, int occurrence, RequestMoment moment) {
        if (HasFailure()) return;  // the first request that goes wrong tells it all
        SCOPED_TRACE("killed at " + named(operation, occurrence, moment));
        // The state the killed run leaves, the service holding all it was sent.
        const auto killFirst = [&] {
            Prepare();
            EXPECT_TRUE(RunKilledAt(0, armed(operation, occurrence, moment))) << "the request is made";
            ++runs;
            const Reports left = ReportsNow();
            ExpectNoExtraReport({}, left);
            return left;
        };
        const Reports before = killFirst();
        if (HasFailure()) return;
        if (operation.starts_with("DownloadAsset_")) {
            EXPECT_EQ(before.owed.count(operation), 1u) << "owed until the service took it";
        }
        const std::size_t heardBefore = OperationsHeard().size();
        StartAgain();
        EXPECT_EQ(Outcome(), unkilled);
        ExpectOneOutcome(before);
        ExpectXmlsNameFilesThatExist();
        if (before.owed.empty() || HasFailure()) return;

        const std::vector<std::string> heard = OperationsHeard();
        const std::vector<std::string> resumed(heard.begin() + std::ptrdiff_t(heardBefore), heard.end());
        // The processing's reports race with the check's requests, so a kill
        // at one of them may leave another report owed or not: the next start
        // is killed only from the state its requests were listed in.
        const auto killFirstAsBefore = [&]() -> std::optional<Reports> {
            for (int attempt = 0; attempt < 10; ++attempt) {
                const Reports left = killFirst();
                if (HasFailure() || left.owed == before.owed) return left;
            }
            return std::nullopt;
        };
        eachKill(resumed, [&](const std::string& again, int againOccurrence, RequestMoment againMoment) {
            if (HasFailure()) return;
            SCOPED_TRACE("and the next start killed at " + named(again, againOccurrence, againMoment));
            const std::optional<Reports> first = killFirstAsBefore();
            if (!first) {
                std::cout << "[          ] never left as before in 10 runs, not killed again: "
                          << named(again, againOccurrence, againMoment) << "\n";
                return;
            }
            if (HasFailure()) return;
            ASSERT_TRUE(StartAgainKilledAt(armed(again, againOccurrence, againMoment))) << "the request is made";
            ++runs;
            const Reports beforeLast = ReportsNow();
            ExpectNoExtraReport(*first, beforeLast);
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
                                           Road{"WavWhoseDigestFails", false, false, false, true, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

namespace {

// A start that finds a record it cannot read, killed at each file call from
// its take of the records on, then a start without a kill.
class DamagedRecordKillSweepTest : public CycleTest {
protected:
    void TearDown() override
    {
        KillAtFileCall(0);
        CycleTest::TearDown();
    }

    // A start as the program makes it: the clean-up of data/tmp, then a check
    // whose processing takes the records; killed at the `n`-th file call of
    // the check (0: never). True when it was killed.
    bool StartKilledAt(long n)
    {
        DeleteFolderFiles(home.path(), "data/tmp/", HandedDeliveryFiles(home.path()));
        return KilledInAChild(service, [&] {
            MakeCycle(TestRoutes());
            ScriptedWatermarkEngine engine;
            DownloadProcessing processing(*cycle, engine, rules, options);
            cycle->SetProcessor(&processing);
            KillAtFileCall(n);
            cycle->StartDownloadCheck(true);
            return RunUntil([this] { return !cycle->IsRunning(); }, std::chrono::seconds(120));
        });
    }

    UserCopyMoveRules rules;
    ProcessingOptions options;
};

}  // namespace

// Wherever the kill falls while the record is set aside: it lies aside once
// with its bytes as they were, no record is left to act on, the download it
// names stays, and its delivery is reported failed (and nothing else).
TEST_F(DamagedRecordKillSweepTest, AKillAtAnyFileCallLeavesTheRecordAsideOnce)
{
    const std::string record = home / "data/processing/104.delivery";
    const std::string download = home / "data/tmp/long.wav_0A1B2C3D";
    const std::string damaged = "104\n77\nx\n" + download + "\n\n<Audio/>";
    for (long n = 1;; ++n) {
        SCOPED_TRACE("killed at file call " + std::to_string(n));
        service.reset();
        std::filesystem::remove_all(home / "data/processing");
        std::filesystem::create_directories(home / "data/processing");
        WriteFile(download, "the download");
        WriteFile(record, damaged);
        const bool killed = StartKilledAt(n);
        StartKilledAt(0);

        EXPECT_EQ(FilesIn(home / "data/processing"), std::vector<std::string>{"104.delivery.damaged"});
        EXPECT_EQ(ReadFile(record + ".damaged"), damaged);
        EXPECT_EQ(ReadFile(download), "the download");
        const std::vector<int> failed = ReportedIds("DownloadAsset_Failed");
        EXPECT_FALSE(failed.empty());
        EXPECT_EQ(failed, std::vector<int>(failed.size(), 104));
        EXPECT_TRUE(service.requestsOf("DownloadAsset_Completed").empty());
        if (!killed) {
            std::cout << "[          ] the start ends after " << n - 1 << " file calls\n";
            break;
        }
        if (HasFailure()) break;
    }
}

namespace {

// A road killed just before, or just after, each file call, and started again
// with the delivery XML's request refused.
class XmlRefusedAtTheNextStartTest : public FileCallKillSweepTest {
protected:
    // Every later request of the delivery XML gets the service's error reply.
    void RefuseTheXml()
    {
        service.forgetReplies("GetAssetXml");
        service.setReply("GetAssetXml", "<Error><ErrorMessage>No XML for this delivery</ErrorMessage></Error>");
    }

    // Whether `call` (as KilledCall tells it) is the rename that puts the
    // delivery XML in its first place.
    bool PutsTheXmlInItsFirstPlace(const std::string& call) const
    {
        const std::string name = road().video ? "Local Band - Clip.xml" : "Local Band - Long Song.xml";
        const std::string folder = !road().xmlBesideTheAsset ? "xml" : road().video ? "video" : "audio";
        const std::string place = " ~/" + folder + "/" + name;
        std::string told = call;  // a folder setting that ends in "/" gives "~/audio//..."
        for (auto at = told.find("//"); at != std::string::npos; at = told.find("//")) told.erase(at, 1);
        return told.find(" rename") != std::string::npos &&
               (told.ends_with(place) || told.find(place + " returned") != std::string::npos);
    }
};

}  // namespace

// Whatever file call the kill falls just before or just after, a next start
// whose delivery XML is refused ends the delivery as a run without a kill
// ends it: as one whose XML was refused while the killed run had not put its
// XML in place, else as one whose XML was answered (the XML it wrote whole is
// its own, noted with its bytes). Every XML names a file that is there.
TEST_P(XmlRefusedAtTheNextStartTest, AKillAtAnyFileCallEndsAsARunWithoutAKill)
{
    Prepare();
    RefuseTheXml();
    ASSERT_FALSE(RunKilledAt(0));
    const std::map<std::string, std::string> refused = Outcome();
    ExpectOneOutcome();
    ExpectXmlsNameFilesThatExist();
    Prepare();
    ASSERT_FALSE(RunKilledAt(0));
    const std::map<std::string, std::string> answered = Outcome();
    ASSERT_NE(refused, answered) << "the answered XML at least";
    ASSERT_FALSE(HasFailure());

    const char* all = std::getenv("PLENK_SWEEP_ALL");
    const bool sweepAll = all != nullptr && std::string(all) == "1";
    long landed = 0;  // the file call that puts the XML in its first place
    std::vector<std::string> failing;
    for (long n = 1;; ++n) {
        Prepare();
        const std::string call = KilledCall(n);
        if (call.empty()) {
            std::cout << "[          ] the processing ends after " << n - 1 << " file calls\n";
            break;
        }
        if (landed == 0 && PutsTheXmlInItsFirstPlace(call)) landed = n;
        const bool xmlInPlace = landed != 0 && (n > landed || m_moment == FileCallMoment::After);
        SCOPED_TRACE("killed " + std::string(m_moment == FileCallMoment::Before ? "just before" : "just after") +
                     " file call " + call + (xmlInPlace ? ", the XML in place" : ", no XML in place yet"));
        const std::size_t failures = FailuresSoFar();
        RefuseTheXml();
        StartAgain();
        EXPECT_EQ(Outcome(), xmlInPlace ? answered : refused);
        ExpectNoSecondNames();
        ExpectOneOutcome();
        ExpectXmlsNameFilesThatExist();
        if (FailuresSoFar() == failures) continue;
        failing.push_back(call);
        if (!sweepAll) break;  // the first call that goes wrong tells it all
    }
    EXPECT_NE(landed, 0) << "no file call put the XML in its first place";
    for (const std::string& call : failing) std::cout << "[  FAILING ] file call " << call << "\n";
}

// Killed just after the rename that puts the delivery XML in its first
// place; before the next start the user copies the XML and the placed file
// to names older versions gave their temporary files (each holding the very
// bytes the record notes; fresh and two hours old), or renames the XML to
// one of them. The next start, its XML refused, leaves every such file with
// its bytes, logs each as left in place, and ends the delivery as a run
// without a kill ends it: as answered where the XML stayed in place, as
// refused where the user took it away.
TEST_P(XmlRefusedAtTheNextStartTest, UsersFilesUnderOlderTemporaryNamesStayAfterAKillAtTheXmlsPlacing)
{
    Prepare();
    RefuseTheXml();
    ASSERT_FALSE(RunKilledAt(0));
    const std::map<std::string, std::string> refused = Outcome();
    Prepare();
    ASSERT_FALSE(RunKilledAt(0));
    const std::map<std::string, std::string> answered = Outcome();
    long landed = 0;  // the file call that puts the XML in its first place
    for (long n = 1; landed == 0; ++n) {
        Prepare();
        const std::string call = KilledCall(n);
        ASSERT_FALSE(call.empty()) << "no file call put the XML in its first place";
        if (PutsTheXmlInItsFirstPlace(call)) landed = n;
    }
    // Just after that rename: the kill falls after it, or before the call that follows.
    const long killedAt = m_moment == FileCallMoment::After ? landed : landed + 1;

    const pid_t gone = fork();
    if (gone == 0) _exit(0);
    ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
    // name after the file's -> last written two hours ago
    const std::map<std::string, bool> forms = {
        {".tmp.backup", false},
        {".tmp.saved1", true},
        {".tmp." + std::to_string(gone) + ".AbCdEf", false},
        {".tmp." + std::to_string(gone) + ".XyZ123", true},
        {".tmp.123.AbCdEf", true},
        {".tmp.AbCdEf", false},
        {".tmp.XyZ123", true},
    };
    const std::string record = home / "data/processing/104.delivery";
    for (const bool xmlRenamed : {false, true}) {
        SCOPED_TRACE(xmlRenamed ? "the XML renamed to \"<xml>.tmp.backup\"" : "the XML copied");
        Prepare();
        ASSERT_TRUE(RunKilledAt(killedAt));
        const std::string text = RecordText(record);
        // Until its write is noted done, the XML is named by the note of that write.
        int step = 0;
        std::string xml;
        for (const PathNote& note : PathNotes(text, step))
            if (xml.empty() && (note.key == "xml" || note.key.ends_with(" " + kHandedXml)) && !note.path.empty())
                xml = fs::path(note.path).lexically_normal();
        const std::string placed = fs::path(NoteOf(text, "placed").path).lexically_normal();
        ASSERT_TRUE(fs::exists(xml)) << "the XML is in place: " << xml;
        // The user's files, by path, with their bytes.
        std::map<std::string, std::string> users;
        if (xmlRenamed) {
            users[xml + ".tmp.backup"] = ReadFile(xml);
            fs::rename(xml, xml + ".tmp.backup");
        }
        for (const std::string& target : {xml, placed}) {
            for (const auto& [form, old] : forms) {
                const std::string path = target + form;
                if (users.count(path) || !fs::exists(target)) continue;
                fs::copy_file(target, path);
                users[path] = ReadFile(path);
                if (old) fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(2));
            }
        }
        log.clear();
        RefuseTheXml();
        StartAgain();

        for (const auto& [path, bytes] : users) {
            EXPECT_EQ(fs::exists(path) ? ReadFile(path) : "(gone)", bytes) << path;
            EXPECT_TRUE(log.contains("Left " + path + " in place: ")) << path;
            EXPECT_FALSE(log.contains("Removed the temporary file " + path)) << path;
        }
        EXPECT_TRUE(log.contains("may be a user's file"));
        std::map<std::string, std::string> delivered = Outcome();
        for (const auto& [path, bytes] : users) delivered.erase(fs::relative(path, home.path()).string());
        EXPECT_EQ(delivered, xmlRenamed ? refused : answered);
        ExpectNoSecondNames();
        ExpectOneOutcome();
        ExpectXmlsNameFilesThatExist();
        if (HasFailure()) return;
    }
}

namespace {

// A road whose delivery XML goes into its own folder, killed just before or
// just after each file call from its XML's write on, the XML folder set
// elsewhere before the next start.
class XmlFolderChangedAfterAKillTest : public XmlRefusedAtTheNextStartTest {
protected:
    // The user's own files, by path below the home, in the folders the XML goes to before and after.
    const std::map<std::string, std::string> m_users = {
        {"xml/Other Song.xml", "<Other>the user's own XML</Other>"},
        {"xml2/Other Song.xml", "<Other>the user's own XML in the new folder</Other>"},
        {"xml2/Local Band - Long Song.xml", "<Other>the user's, under the name the delivery's would take</Other>"},
        {"xml2/Local Band - Clip.xml", "<Other>the user's, under the name the delivery's would take</Other>"},
        {"audio/Local Band - Long Song.xml", "<Other>the user's, beside the media</Other>"},
        {"video/Local Band - Clip.xml", "<Other>the user's, beside the media</Other>"},
    };

    void PrepareWithUsersFiles()
    {
        Prepare();
        std::filesystem::remove_all(home / "xml2");
        std::filesystem::create_directories(home / "xml2");
        for (const auto& [path, text] : m_users) WriteFile(home / path, text);
    }

    // The delivery XMLs outside the program's data, the post-processing's
    // copies left out; every XML of the program's names a file that is there.
    std::vector<std::string> DeliveryXmls() const
    {
        std::vector<std::string> xmls;
        for (const std::string& path : FilesBelow(home.path())) {
            if (!path.ends_with(".xml") || path.starts_with("data/") || m_users.count(path)) continue;
            const std::string location = XPathText(home / path, "string(//*[local-name()=\"FileLocation\"])");
            EXPECT_TRUE(!location.empty() && std::filesystem::exists(location)) << path << " names " << location;
            if (!path.starts_with("ingest/")) xmls.push_back(path);
        }
        return xmls;
    }
};

}  // namespace

// Killed at each file call from the delivery XML's first write into its
// folder on; before the next start the user sets the XML folder to another
// folder, to beside the media, or empties it. The next start, its XML
// refused or answered, keeps the XML the killed run put in place as the
// delivery's (a Move rule's or the SD folder's rewrite follows it): no XML
// names a file that is not there, the delivery has one XML at most (one
// once it was in place or answered), no temporary file of the program's
// stays, and every file of the user's is as it was.
TEST_P(XmlFolderChangedAfterAKillTest, NoXmlOfTheProgramsNamesAFileItMoved)
{
    struct FolderChange {
        const char* name;
        std::string path;
        bool besideTheMedia;
    };
    const FolderChange changes[] = {{"the XML folder set to another folder", home / "xml2", false},
                                    {"the XML set to go beside the media", home / "xml", true},
                                    {"the XML folder emptied", "", false}};
    const AgentSettings before = settings;
    long first = 0;  // the first file call into the XML folder
    long n = 1;
    for (;; ++n) {
        PrepareWithUsersFiles();
        const std::string call = KilledCall(n);
        if (call.empty()) break;
        if (first == 0 && call.find(" ~/xml/") == std::string::npos) continue;
        if (first == 0) first = n;
        for (const FolderChange& change : changes) {
            for (const bool refused : {true, false}) {
                SCOPED_TRACE(
                    "killed " + std::string(m_moment == FileCallMoment::Before ? "just before" : "just after") +
                    " file call " + call + ", " + change.name + ", its XML " + (refused ? "refused" : "answered"));
                PrepareWithUsersFiles();
                ASSERT_FALSE(KilledCall(n).empty());
                const std::string xml = road().video ? "xml/Local Band - Clip.xml" : "xml/Local Band - Long Song.xml";
                const bool xmlInPlace = std::filesystem::exists(home / xml);
                settings.download_xml_path = change.path;
                settings.download_xml_to_asset = change.besideTheMedia;
                if (refused) RefuseTheXml();
                StartAgain();
                settings = before;

                const std::vector<std::string> xmls = DeliveryXmls();
                EXPECT_EQ(xmls.size(), xmlInPlace || !refused ? 1u : 0u) << ::testing::PrintToString(xmls);
                for (const auto& [path, text] : m_users)
                    EXPECT_EQ(std::filesystem::exists(home / path) ? ReadFile(home / path) : "(gone)", text) << path;
                for (const std::string& path : FilesBelow(home.path()))
                    EXPECT_EQ(path.find(".plenk-tmp."), std::string::npos) << path << " stays";
                EXPECT_EQ(FilesIn(home / "data/processing"), std::vector<std::string>{}) << "the delivery ended";
                if (HasFailure()) return;  // the first kill that goes wrong tells it all
            }
        }
    }
    EXPECT_NE(first, 0) << "no file call into the XML folder";
    std::cout << "[          ] killed at file calls " << first << " to " << n - 1 << ", each started again six ways\n";
}

INSTANTIATE_TEST_SUITE_P(
    Roads, XmlFolderChangedAfterAKillTest,
    ::testing::Combine(::testing::Values(Road{.name = "VideoXmlInItsFolder", .video = true},
                                         Road{.name = "WavMovedByItsRuleXmlInItsFolder", .moveRule = true}),
                       ::testing::Values(FileCallMoment::Before, FileCallMoment::After)),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) +
               (std::get<1>(info.param) == FileCallMoment::Before ? "KilledBefore" : "KilledAfter");
    });

INSTANTIATE_TEST_SUITE_P(
    Roads, XmlRefusedAtTheNextStartTest,
    ::testing::Combine(
        ::testing::Values(Road{.name = "VideoXmlBesideTheAsset", .video = true, .xmlBesideTheAsset = true},
                          Road{.name = "VideoXmlInItsFolder", .video = true},
                          Road{.name = "WavMovedByItsRule", .xmlBesideTheAsset = true, .moveRule = true},
                          Road{.name = "WavMovedByItsRuleXmlInItsFolder", .moveRule = true}),
        ::testing::Values(FileCallMoment::Before, FileCallMoment::After)),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) +
               (std::get<1>(info.param) == FileCallMoment::Before ? "KilledBefore" : "KilledAfter");
    });

namespace {

// A road whose delivery XML goes into its own folder, killed just after the
// rename that puts the XML there.
class XmlUnwritableAfterAKillTest : public XmlRefusedAtTheNextStartTest {};

}  // namespace

// Killed just after the delivery XML's rename into its folder; before the
// next start that folder is made read-only (the XML folder setting kept, or
// set elsewhere), or delivery XMLs are turned off. The XML the killed run
// wrote stays the delivery's: the next start's Move rule or SD move rewrites
// it, or leaves the move as a copy when it cannot. No XML of the program's
// names a file it emptied, and the user's file keeps its bytes.
TEST_P(XmlUnwritableAfterAKillTest, NoXmlOfTheProgramsNamesAFileItEmptied)
{
    long landed = 0;
    for (long n = 1; landed == 0; ++n) {
        Prepare();
        const std::string call = KilledCall(n);
        ASSERT_FALSE(call.empty()) << "no file call put the XML in its first place";
        if (PutsTheXmlInItsFirstPlace(call)) landed = n;
    }
    struct Change {
        const char* name;
        bool readOnly;
        std::string folder;  // the XML folder setting at the next start
        bool xmlOff;
    };
    const Change changes[] = {{"the XML folder read-only", true, home / "xml", false},
                              {"the XML folder read-only and set elsewhere", true, home / "xml2", false},
                              {"delivery XMLs turned off", false, home / "xml", true}};
    const AgentSettings before = settings;
    const std::string users = "the user's own notes";
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        Prepare();
        std::filesystem::create_directories(home / "xml2");
        SmallFileSystem xmlFolder(home / "xml", "1m");
        if (!xmlFolder.mounted) GTEST_SKIP() << "no file system can be mounted here";
        WriteFile(home / "xml/notes.txt", users);
        ASSERT_TRUE(RunKilledAt(landed));
        ASSERT_GE(FilesIn(home / "xml").size(), 2u) << "the XML is in place";
        if (change.readOnly) {
            ASSERT_TRUE(xmlFolder.MakeReadOnly());
        }
        settings.download_xml_path = change.folder;
        settings.download_xml = !change.xmlOff;
        StartAgain();
        settings = before;

        ExpectXmlsNameFilesThatExist();
        EXPECT_EQ(ReadFile(home / "xml/notes.txt"), users);
        EXPECT_EQ(FilesIn(home / "data/processing"), std::vector<std::string>{}) << "the delivery ended";
        if (change.readOnly) {
            EXPECT_TRUE(log.contains("is a copy: unable to write "));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Roads, XmlUnwritableAfterAKillTest,
    ::testing::Combine(::testing::Values(Road{.name = "VideoXmlInItsFolder", .video = true},
                                         Road{.name = "WavMovedByItsRuleXmlInItsFolder", .moveRule = true}),
                       ::testing::Values(FileCallMoment::After)),
    [](const auto& info) { return std::string(std::get<0>(info.param).name) + "KilledAfter"; });

namespace {

// A road whose Move rule's copy is killed just after it took its name.
class XmlEditedAfterAKillTest : public FileCallKillSweepTest {};

// Overwrites one letter of `path` in place: the same inode and size.
void OverwriteALetter(const std::string& path)
{
    const std::string text = ReadFile(path);
    const auto at = text.find("Long Song");
    ASSERT_NE(at, std::string::npos) << text;
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(std::streamoff(at));
    file.put('l');
}

}  // namespace

// Killed just after the Move rule's copy took its name, the delivery XML
// noted; the user then edits that XML: a letter overwritten in place (its
// inode and size kept), or a line appended. The next start leaves the
// user's XML byte for byte and writes one of the delivery's own that names
// the moved file; the delivery has one outcome.
TEST_P(XmlEditedAfterAKillTest, TheUsersEditOfTheXmlStaysByteForByte)
{
    const std::string copy = " ~/rule/Local Band - Long Song.wav returned";
    long copied = 0;
    for (long n = 1; copied == 0; ++n) {
        Prepare();
        const std::string call = KilledCall(n);
        ASSERT_FALSE(call.empty()) << "no file call put the rule's copy in place";
        if (call.find(" rename") != std::string::npos && call.find(copy) != std::string::npos) copied = n;
    }
    struct Edit {
        const char* name;
        std::function<void(const std::string&)> make;
        bool sameSize;
    };
    const Edit edits[] = {
        {"a letter overwritten in place", OverwriteALetter, true},
        {"a line appended",
         [](const std::string& xml) { std::ofstream(xml, std::ios::app) << "<!-- the user's note -->\n"; }, false},
    };
    const std::string record = home / "data/processing/104.delivery";
    const std::string moved = home / "rule/Local Band - Long Song.wav";
    for (const Edit& edit : edits) {
        SCOPED_TRACE(edit.name);
        Prepare();
        ASSERT_TRUE(RunKilledAt(copied));
        const std::string xml = fs::path(NoteOf(RecordText(record), "xml").path).lexically_normal();
        ASSERT_TRUE(fs::is_regular_file(xml)) << xml;
        struct stat before {
        }, after{};
        ASSERT_EQ(stat(xml.c_str(), &before), 0);
        edit.make(xml);
        ASSERT_EQ(stat(xml.c_str(), &after), 0);
        ASSERT_EQ(after.st_ino, before.st_ino);
        ASSERT_EQ(after.st_size == before.st_size, edit.sameSize);
        const std::string users = ReadFile(xml);
        StartAgain();

        EXPECT_EQ(ReadFile(xml), users) << "the user's XML byte for byte";
        std::vector<std::string> own;
        for (const std::string& path : FilesBelow(home.path()))
            if (path.ends_with(".xml") && !path.starts_with("data/") && home / path != xml) own.push_back(path);
        ASSERT_EQ(own.size(), 1u) << ::testing::PrintToString(own);
        EXPECT_EQ(XPathText(home / own[0], "string(//*[local-name()=\"FileLocation\"])"), moved) << own[0];
        EXPECT_TRUE(fs::is_regular_file(moved));
        ExpectOneOutcome();
        if (HasFailure()) return;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Roads, XmlEditedAfterAKillTest,
    ::testing::Combine(::testing::Values(Road{.name = "WavMovedByItsRule", .xmlBesideTheAsset = true, .moveRule = true},
                                         Road{.name = "WavMovedByItsRuleXmlInItsFolder", .moveRule = true}),
                       ::testing::Values(FileCallMoment::After)),
    [](const auto& info) { return std::string(std::get<0>(info.param).name) + "KilledAfter"; });
