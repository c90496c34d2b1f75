// A delivery's processing killed inside each write that leaves a temporary
// file beside a file its record notes (the delivery XML's first write and
// its rewrite, the rule's whole-file copy), just before or just after each
// file call of that write, then started again with the request for the
// delivery XML refused or answered: the start's take-over of the record
// removes what the killed write left beside its target, whatever the run
// then does, logs each removal, and touches nothing else of the user's, even
// under the names older versions gave their temporary files. A killed
// write's file under such a name (as an older version left it) is one a
// user could have made: it stays, logged as left in place.
#include "download/processing/DownloadProcessing.h"
#include "download/processing/UserCopyMoveRules.h"
#include "platform/fs/TempFile.h"
#include "tests/download/processing/ProcessingFixture.h"
#include "tests/download/processing/ScriptedWatermarkEngine.h"
#include "tests/download/workflow/CycleFixture.h"
#include "tests/download/workflow/FileCallKiller.h"

#include <csignal>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <sys/wait.h>
#include <tuple>
#include <unistd.h>

using namespace plenk;
using namespace plenk::test;

namespace {

namespace fs = std::filesystem;

struct Road {
    const char* name;
    int ruleAction;  // the rule copies the WAV, or moves it (which rewrites the delivery XML)
};

void PrintTo(const Road& road, std::ostream* out) { *out << road.name; }

// How the next start goes on from the kill.
struct Resume {
    const char* name;
    bool xmlRefused;             // the service answers the delivery XML's request with its error reply
    bool tempLeftEmpty = false;  // emptied, as a kill between its making and its write leaves it
    bool olderForm = false;      // the write's renamed as an older version named it: "<name>.tmp.<pid>.XXXXXX"
};

const Resume kResumes[] = {
    {"its XML refused", true},
    {"its XML answered", false},
    {"its XML refused, the temporary file made empty", true, true},
    {"its XML refused, the write's temporary file named as older versions did", true, false, true}};

class KilledWriteTest : public CycleTest, public ::testing::WithParamInterface<std::tuple<Road, FileCallMoment>> {
protected:
    void SetUp() override
    {
        CycleTest::SetUp();
        settings.download_xml = 1;
        settings.download_xml_to_asset = 1;  // in the user's audio folder, beside the WAV
        UseOneWavCopyRule(settings, home / "rule");
        settings.copymove_rule_1_action = std::get<0>(GetParam()).ruleAction;
        MakeWav(served / "short.wav", 2);
        m_reply = Announce(
            {"Audio", "Long Song", "short.wav", std::int64_t(fs::file_size(served / "short.wav")), 104, 204, 1, ""});
        m_reply.insert(m_reply.find("</Audio>"), "<CRCCheck>" + Md5sum(served / "short.wav") + "</CRCCheck>");
        TellKilledFileCallIn(m_told);
    }

    void TearDown() override
    {
        TellKilledFileCallIn({});
        KillAtFileCall(0);
        CycleTest::TearDown();
    }

    // The home as before the delivery, with the user's own files in the
    // folders the delivery is written to, and the service offering it.
    void Prepare()
    {
        for (const char* folder : {"audio", "rule", "data"}) fs::remove_all(home / folder);
        for (const char* folder : {"data/tmp", "audio", "rule"}) fs::create_directories(home / folder);
        const pid_t gone = fork();
        if (gone == 0) _exit(0);
        waitpid(gone, nullptr, 0);
        const std::string stale = ".tmp." + std::to_string(gone) + ".AbCdEf";
        m_users = {
            {"audio/Other Song.xml", "the user's own XML"},
            // A stale temporary file of a file that no record notes.
            {"audio/Other Song.xml" + stale, "left by a writer of the user's own XML"},
            {"rule/.Other Song.wav.plenk-tmp.AbCdEf", "left by a copy of the user's own WAV"},
            // Beside the delivery's XML: names of the user's choice, some in the form older
            // versions gave their temporary files (a writer that is gone, six letters, a
            // writer that runs), and one whose writer still runs.
            {"audio/Local Band - Long Song.xml.tmp.keep", "the user's own, under a name of their choice"},
            {"audio/Local Band - Long Song.xml" + stale, "the user's own, named as a gone writer's"},
            {"audio/Local Band - Long Song.xml.tmp.backup", "the user's own backup"},
            {"audio/Local Band - Long Song.xml.tmp.1.abcdef", "the user's own, named as process 1's"},
            {"audio/Local Band - Long Song.xml.tmp." + std::to_string(getpid()) + ".AbCdEf", "a writer's, under way"},
        };
        for (const auto& [path, text] : m_users) {
            WriteFile(home / path, text);
            // Old enough for any sweep by age (but the one under way): only the name and the writer count.
            if (!text.ends_with("under way"))
                fs::last_write_time(home / path, fs::file_time_type::clock::now() - std::chrono::hours(1));
        }
        service.reset();
        service.setDeliveries({m_reply}, true);
        MakeCycle(TestRoutes());
    }

    // The cycle with the real processing in a child process, killed at the
    // `n`-th file call from the check on (0: never); what the call was, as
    // the killer told it, empty when the run came to its end.
    std::string RunKilledAt(long n)
    {
        fs::remove(m_told);
        const pid_t child = fork();
        if (child == 0) {
            ScriptedWatermarkEngine engine;
            DownloadProcessing processing(*cycle, engine, rules, options);
            cycle->SetProcessor(&processing);
            KillAtFileCall(n, std::get<1>(GetParam()));
            cycle->StartDownloadCheck(true);
            const bool ended = RunUntil([this] { return !cycle->IsRunning(); }, std::chrono::seconds(120));
            KillAtFileCall(0);
            _exit(ended ? 0 : 1);
        }
        int status = 0;
        waitpid(child, &status, 0);
        if (!WIFSIGNALED(status)) {
            EXPECT_EQ(WEXITSTATUS(status), 0) << "the run came to no end";
            return {};
        }
        EXPECT_EQ(WTERMSIG(status), SIGKILL);
        const std::string told = ReadFile(m_told);
        return told.empty() ? "(a call the killer did not tell)" : told.substr(0, told.find('\n'));
    }

    // The program's next start: the clean-up of data/tmp, then a cycle whose
    // check takes the record over (the start's sweep of the download folders
    // is left out: the take-over must not depend on it).
    void StartAgain(const Resume& resume)
    {
        if (resume.xmlRefused)
            service.setReply("GetAssetXml", "<Error><ErrorMessage>No XML for this delivery</ErrorMessage></Error>");
        ScriptedWatermarkEngine engine;
        StartWithProcessing(engine, rules, options);
    }

    // A call of a write into the user's folders that goes through a temporary file.
    bool InATemporaryWrite(const std::string& call) const
    {
        const bool userFolder =
            call.find(home / "audio/") != std::string::npos || call.find(home / "rule/") != std::string::npos;
        return userFolder && (call.find(".tmp.") != std::string::npos || call.find(".plenk-tmp.") != std::string::npos);
    }

    // The temporary files in the user's folders that are not the user's own.
    std::vector<std::string> TemporariesLeft() const
    {
        std::vector<std::string> left;
        for (const std::string& path : FilesBelow(home.path()))
            if (!path.starts_with("data/") && !m_users.count(path) &&
                (path.find(".tmp.") != std::string::npos || path.find(".plenk-tmp.") != std::string::npos))
                left.push_back(path);
        return left;
    }

    std::string m_reply;
    std::map<std::string, std::string> m_users;  // path below the home -> bytes
    UserCopyMoveRules rules;
    ProcessingOptions options;
    const std::string m_told = served / "killed-call";
};

}  // namespace

TEST_P(KilledWriteTest, TheStartRemovesWhatAKilledWriteOfANotedFileLeft)
{
    // The file calls inside a write through a temporary file, by number.
    std::map<long, std::string> inWrites;
    for (long n = 1;; ++n) {
        Prepare();
        const std::string call = RunKilledAt(n);
        if (call.empty()) break;
        if (InATemporaryWrite(call)) inWrites[n] = call;
    }
    ASSERT_FALSE(HasFailure());
    ASSERT_GE(inWrites.size(), 2u) << "the XML's write and the rule's, at least";
    for (const auto& [n, call] : inWrites) std::cout << "[          ] inside a write: file call " << call << "\n";

    int olderFormRuns = 0;
    for (const auto& [n, call] : inWrites) {
        for (const Resume& resume : kResumes) {
            SCOPED_TRACE("killed at file call " + call + ", then started again with " + resume.name);
            Prepare();
            ASSERT_FALSE(RunKilledAt(n).empty());
            std::vector<std::string> left = TemporariesLeft();
            if (resume.tempLeftEmpty) {
                if (left.empty()) continue;  // the call had moved it onto its target already
                for (const std::string& path : left) fs::resize_file(home / path, 0);
            }
            // Those renamed as an older version's write named its own, by path below the home, with their bytes.
            std::map<std::string, std::string> olderForms;
            if (resume.olderForm) {
                // What an older version's write killed here would have left: nothing
                // but its name tells it from a copy the user made under that name.
                for (auto path = left.begin(); path != left.end();) {
                    const fs::path temp = home / *path;
                    const platform::TempName name = platform::TempNameOf(temp.filename().string());
                    if (name.form != platform::TempForm::Writer) {
                        ++path;
                        continue;
                    }
                    const std::string older = (fs::path(*path).parent_path() /
                                               (name.stem + ".tmp." + std::to_string(name.writer) + ".OlDeR1"))
                                                  .string();
                    fs::rename(temp, home / older);
                    olderForms[older] = ReadFile(home / older);
                    path = left.erase(path);
                }
                if (olderForms.empty()) continue;
                ++olderFormRuns;
            }
            log.clear();
            StartAgain(resume);

            std::vector<std::string> kept;
            for (const auto& [path, bytes] : olderForms) {
                kept.push_back(path);
                EXPECT_EQ(fs::exists(home / path) ? ReadFile(home / path) : "(gone)", bytes) << path;
                EXPECT_TRUE(log.contains("Left " + (home / path) + " in place: ")) << path;
                EXPECT_TRUE(log.contains("may be a user's file")) << path;
            }
            EXPECT_EQ(TemporariesLeft(), kept);
            for (const std::string& path : left)
                EXPECT_TRUE(log.contains("Removed the temporary file " + (home / path) + ": ")) << path;
            for (const auto& [path, text] : m_users)
                EXPECT_EQ(fs::exists(home / path) ? ReadFile(home / path) : "(gone)", text) << path;
            EXPECT_EQ(FilesIn(home / "data/processing"), std::vector<std::string>{}) << "the delivery ended";
            EXPECT_EQ(ReportedIds("DownloadAsset_Completed"), std::vector<int>{104});
            if (HasFailure()) return;  // the first kill that goes wrong tells it all
        }
    }
    EXPECT_GE(olderFormRuns, 1) << "the XML's write killed with its temporary file whole";
}

INSTANTIATE_TEST_SUITE_P(Roads, KilledWriteTest,
                         ::testing::Combine(::testing::Values(Road{"CopiedByItsRule", kRuleCopy},
                                                              Road{"MovedByItsRule", kRuleMove}),
                                            ::testing::Values(FileCallMoment::Before, FileCallMoment::After)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) == FileCallMoment::Before ? "KilledBefore"
                                                                                       : "KilledAfter");
                         });
