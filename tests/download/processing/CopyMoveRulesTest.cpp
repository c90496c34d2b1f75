// The user's four copy and move rules on real files: formats, copy, move
// with the delivery XML's FileLocation, the program of rule 1 and the
// house-ID duplicates.
#include "core/util/Utility.h"
#include "core/util/WriterLeftovers.h"
#include "download/processing/DownloadItemState.h"
#include "download/processing/HandedCopies.h"
#include "download/processing/RunCommandLine.h"
#include "download/processing/UserCopyMoveRules.h"
#include "download/processing/WriterTargetFolders.h"
#include "platform/fs/TempFile.h"
#include "platform/process/Spawn.h"
#include "tests/download/processing/ProcessingFixture.h"
#include "tests/support/SmallFileSystem.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace plenk;
using namespace plenk::test;
namespace fs = std::filesystem;

namespace {

// Matches by local name at any depth, so a namespace prefix or a different parent element makes no
// difference. XPath's string() takes the first match in document order and gives an empty string
// when there is none.
std::string FileLocation(const std::string& xml)
{
    return XPathText(xml, "string(//*[local-name()=\"FileLocation\"])");
}

// Fills rule slot n through the member pointers that CopyMoveRuleFieldsOf returns, so one helper
// serves all numbered fields. Calling it again for the same n replaces that rule, which the
// looping tests below rely on.
void SetRule(AgentSettings& s, int n, int type, int format, int action, const std::string& path)
{
    // The count only ever grows here, so rules can be set in any order. A test that wants fewer
    // rules has to lower the count itself, after this call.
    s.copymove_active_rule_count = std::max(s.copymove_active_rule_count, n);
    const CopyMoveRuleFields& f = CopyMoveRuleFieldsOf(n);
    s.*f.active = 1;
    s.*f.type = type;
    s.*f.format = format;
    s.*f.action = action;
    s.*f.path = path;
}

TEST(CopyMoveRuleFormats, DeliveredFileFormats)
{
    // Only 3 is MP3. Each other ID tried here, the negative one included, falls back to WAV.
    EXPECT_EQ(AudioRuleFormat(3), kRuleMp3);
    for (int id : {0, 1, 2, 4, 12, -1}) EXPECT_EQ(AudioRuleFormat(id), kRuleWav) << id;

    struct Case {
        int downloadFormatId, format;
        const char* fileName;
        int expected;
    };
    // Most IDs fix the container and let the format choose HD or SD: ID 3 with format 3 is MXF HD,
    // with format 0 MXF SD. IDs 7 and 8 carry the size themselves, so 7 stays GXF SD even with
    // format 3. IDs 9 and 12 go by the extension in either case, as "a.MP4" shows, and what fits
    // nothing ends as MOV SD, as do IDs 0, 4 and -2 whatever the extension.
    const Case cases[] = {
        {3, 3, "a.mxf", kRuleMxfHd},  {3, 0, "a.mxf", kRuleMxfSd},  {1, 1, "a.mov", kRuleMovHd},
        {1, 5, "a.mov", kRuleMovSd},  {2, 2, "a.mpg", kRuleMpgSd},  {5, 3, "a.mp4", kRuleMp4Hd},
        {6, 1, "a.lxf", kRuleLxfHd},  {7, 3, "a.gxf", kRuleGxfSd},  {8, 0, "a.gxf", kRuleGxfHd},
        {0, 3, "a.mxf", kRuleMovSd},  {4, 1, "a.mxf", kRuleMovSd},  {-2, 1, "a.mxf", kRuleMovSd},
        {12, 0, "a.MP4", kRuleMp4Sd}, {12, 3, "a.mp4", kRuleMp4Hd}, {9, 1, "a.gxf", kRuleGxfHd},
        {9, 2, "a.avi", kRuleMovSd},  {9, 5, "a.mxf", kRuleMovSd},  {10, 0, "noext", kRuleMovSd},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VideoRuleFormat(c.downloadFormatId, c.format, c.fileName), c.expected)
            << c.downloadFormatId << " " << c.format << " " << c.fileName;
}

TEST(RunCommandLineWords, FileNameStaysOneArgument)
{
    // The path holds single and double blanks, a semicolon and quotes, which would each change the
    // argument list if the path were put in before the line is split into words.
    const std::string path = "/v/clip; rm -rf x  \"two\".mov";
    // The line is split first and the placeholder filled afterwards, so the result has three words
    // however many blanks the path has.
    EXPECT_EQ(CommandLineArguments("/opt/ingest -in %filename%", path),
              (std::vector<std::string>{"/opt/ingest", "-in", path}));
    // Quotes in the rule's own text group a blank and are dropped, two blanks in a row make no
    // empty argument, and a placeholder inside a longer word is filled in place.
    EXPECT_EQ(CommandLineArguments("\"/opt/my tools/ingest\"  --file=%filename% -q", path),
              (std::vector<std::string>{"/opt/my tools/ingest", "--file=" + path, "-q"}));
    // An empty line gives no arguments at all, not one empty argument.
    EXPECT_EQ(CommandLineArguments("", path), std::vector<std::string>{});
}

// Tests either send a whole delivery through Process or call userRules directly on a file made by
// Placed. The direct calls leave out naming and XML writing, so they show the rules' own effect.
class CopyMoveRulesTest : public ProcessingTest {
protected:
    void SetUp() override
    {
        ProcessingTest::SetUp();
        // With both flags on, a delivery writes its XML into the folder of the media file, where
        // the tests look for it. Tests that need the XML elsewhere switch the second flag off
        // again.
        settings.download_xml = 1;
        settings.download_xml_to_asset = 1;
        // The rules' folders have to exist beforehand: a rule that names a missing folder fails
        // with "No such file or directory", as MoveWithoutACopyKeepsTheFile shows.
        fs::create_directories(work / "A");
        fs::create_directories(work / "B");
    }

    // A placed file with its generic delivery XML beside it.
    std::string Placed(const std::string& folder, const std::string& name)
    {
        // The content is made from the name, so a copy can be checked by its text alone. Calling
        // this again for the same name puts both the file and its XML back to their first state.
        std::string path = folder + "/" + name;
        WriteFile(path, "media bytes of " + name);
        // The element sits under Audio for videos too, which does no harm because FileLocation
        // searches at any depth.
        WriteFile(WithoutExtension(path) + ".xml",
                  "<Asset><Audio><FileLocation>" + path + "</FileLocation></Audio></Asset>\n");
        return path;
    }

    // The delivery XML that `Placed` writes beside a file.
    static std::string XmlOf(const std::string& path) { return WithoutExtension(path) + ".xml"; }

    // GoogleTest builds a new fixture object for each test, so nothing this object may hold passes
    // from one test to the next.
    UserCopyMoveRules userRules;
};

TEST_F(CopyMoveRulesTest, MoveRuleOfAVideoMovesItAndRewritesFileLocation)
{
    // The rule only applies if the delivery counts as HD MOV. Format ID 1 below is one that the
    // table in DeliveredFileFormats maps to MOV.
    SetRule(settings, 1, kRuleVideo, kRuleMovHd, kRuleMove, work / "A");
    MakeVideo(work / "plain.mov", 3);
    auto item = VideoDelivery(work / "plain.mov", "clip.mov", "clip.mov", 1);
    item.DownloadFormatID = 1;
    Process(item);

    EXPECT_TRUE(SameBytes(work / "A/clip.mov", work / "plain.mov"));
    EXPECT_FALSE(fs::exists(Video() + "/clip.mov"));
    // Only the media file moves. Its XML stays in the video folder and is changed to name the new
    // place.
    EXPECT_EQ(FileLocation(Video() + "/clip.xml"), work / "A/clip.mov");
    // Other texts follow this one before the delivery ends, so it is searched for in the whole
    // list and not expected last.
    auto texts = observer.texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Running Video Preferences.."), texts.end());
}

TEST_F(CopyMoveRulesTest, MoveThenCopyEndsInBothFoldersAndTheXmlNamesTheLast)
{
    // Rule 1 takes the file away from its first path, so rule 2 has to copy from A/track.wav. If
    // each rule started from the path passed in, the second would find nothing there.
    SetRule(settings, 1, kRuleAudio, kRuleWav, kRuleMove, work / "A");
    SetRule(settings, 2, kRuleAudio, kRuleWav, kRuleCopy, work / "B");
    SetRule(settings, 3, kRuleAudio, kRuleMp3, kRuleCopy, work / "mp3");  // another format: no copy
    std::string path = Placed(Audio(), "track.wav");
    // Read before the rules run, because the move removes this file.
    std::string original = ReadFile(path);
    userRules.ApplyAudioPreferences(settings, 1, path, XmlOf(path), "track.wav");

    EXPECT_EQ(ReadFile(work / "A/track.wav"), original);
    EXPECT_EQ(ReadFile(work / "B/track.wav"), original);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_FALSE(fs::exists(work / "mp3"));
    // Each rule that places the file updates the location, so B from rule 2 replaces A from rule
    // 1, although the file in A is still there.
    EXPECT_EQ(FileLocation(Audio() + "/track.xml"), work / "B/track.wav");
}

// The same name delivered twice with a Move rule: each delivery's own XML
// ("Song.xml", then "Song(1).xml") names its own moved file.
TEST_F(CopyMoveRulesTest, SameNameTwiceWithAMoveRuleEachXmlNamesItsOwnFile)
{
    // After the first delivery the WAV is gone from the audio folder but its XML is not. A check
    // for the media name alone would find it free, and the second delivery would then overwrite
    // the first one's XML.
    SetRule(settings, 1, kRuleAudio, kRuleWav, kRuleMove, work / "A");
    MakeWav(work / "in.wav", 5);
    for (int n = 0; n < 2; ++n) {
        auto item = Delivery(work / "in.wav", "track.wav", ".wav");
        Process(item);
        EXPECT_EQ(item.state, kItemProcessed);
    }
    // The "(1)" name comes first in the sorted list because "(" has a lower byte value than ".".
    EXPECT_EQ(FilesBelow(work / "A"),
              (std::vector<std::string>{"The Artist - Song Title(1).wav", "The Artist - Song Title.wav"}));
    EXPECT_EQ(FilesBelow(Audio()),
              (std::vector<std::string>{"The Artist - Song Title(1).xml", "The Artist - Song Title.xml"}));
    EXPECT_EQ(FileLocation(Audio() + "/The Artist - Song Title.xml"), work / "A/The Artist - Song Title.wav");
    EXPECT_EQ(FileLocation(Audio() + "/The Artist - Song Title(1).xml"), work / "A/The Artist - Song Title(1).wav");
}

// Two deliveries of one name over 255 bytes, overwrite off: the name is cut
// once (at a whole character, ".wav" kept), each file is kept, and the
// library, the XML and the copy rule all name the file actually written.
TEST_F(CopyMoveRulesTest, OverLongNameIsCutOnceAndEveryLaterStepUsesTheFileWritten)
{
    // These two settings add the delivered file to a playlist named after the directory setting,
    // which is read back below as Deliveries.m3u8.
    settings.move_Audio_to_iTunes = 1;
    settings.iTunes_Audio_Directory = "Deliveries";
    SetRule(settings, 1, kRuleAudio, kRuleWav, kRuleCopy, work / "A");
    // Two-byte characters make a cut at an odd byte visible: it would leave half a character in
    // the name.
    auto accents = [](int count) {
        std::string text;
        for (int i = 0; i < count; ++i) text += "\xc3\xa9";  // two bytes each
        return text;
    };
    MakeWav(work / "in.wav", 5);
    for (int n = 0; n < 2; ++n) {
        auto item = Delivery(work / "in.wav", "track.wav", ".wav");
        item.file_name = accents(140) + ".wav";  // 284 bytes
        // The path has to be built again because the name was changed after Delivery filled the
        // item in. No slash is added, so the folder must already end in one.
        item.destination_path = item.destination_folder + item.file_name;
        Process(item);
        EXPECT_EQ(observer.texts().back(), "Complete");
    }
    // The limit is 255 bytes. ".wav" takes 4 and leaves 251, room for 125 characters of two bytes,
    // 254 in total. "(1).wav" takes 7 and leaves 248, exactly 124 characters, 255 in total. The
    // number must count towards the limit, or the second name would be too long to create.
    const std::string first = accents(125) + ".wav", second = accents(124) + "(1).wav";  // 254 and 255 bytes
    const std::string firstXml = accents(125) + ".xml", secondXml = accents(124) + "(1).xml";
    // The numbered name sorts first: after 124 equal characters it has "(", which is lower than
    // the first byte of another accented letter.
    EXPECT_EQ(FilesBelow(Audio()), (std::vector<std::string>{second, secondXml, first, firstXml}));
    EXPECT_TRUE(SameBytes(Audio() + "/" + first, work / "in.wav"));
    EXPECT_TRUE(SameBytes(Audio() + "/" + second, work / "in.wav"));
    EXPECT_EQ(FileLocation(Audio() + "/" + firstXml), Audio() + "/" + first);
    EXPECT_EQ(FileLocation(Audio() + "/" + secondXml), Audio() + "/" + second);
    EXPECT_EQ(FilesBelow(work / "A"), (std::vector<std::string>{second, first}));
    const std::string playlist = ReadFile(home / "library/Deliveries.m3u8");
    // The line end is part of the search, so an entry that goes on after the name would not pass.
    for (const std::string& name : {first, second})
        EXPECT_NE(playlist.find(Audio() + "/" + name + "\n"), std::string::npos) << playlist;
}

TEST_F(CopyMoveRulesTest, Mp3MatchesOnlyMp3Rules)
{
    // The WAV rule comes first on purpose: a rule that does not match is passed over and must not
    // stop the ones after it.
    SetRule(settings, 1, kRuleAudio, kRuleWav, kRuleCopy, work / "A");
    SetRule(settings, 2, kRuleAudio, kRuleMp3, kRuleCopy, work / "B");
    std::string path = Placed(Audio(), "track.mp3");
    userRules.ApplyAudioPreferences(settings, 3, path, XmlOf(path), "track.mp3");
    EXPECT_EQ(FilesBelow(work / "A"), std::vector<std::string>{});
    EXPECT_EQ(FilesBelow(work / "B"), std::vector<std::string>{"track.mp3"});
    EXPECT_TRUE(fs::exists(path));
}

TEST_F(CopyMoveRulesTest, NoRuleCountNoCopies)
{
    SetRule(settings, 1, kRuleAudio, kRuleWav, kRuleMove, work / "A");
    // Set after SetRule, which would raise it again. The slot itself stays active, so this shows
    // that the count alone can switch the rules off.
    settings.copymove_active_rule_count = 0;
    std::string path = Placed(Audio(), "track.wav");
    userRules.ApplyAudioPreferences(settings, 1, path, XmlOf(path), "track.wav");
    EXPECT_TRUE(fs::exists(path));
    EXPECT_EQ(FilesBelow(work / "A"), std::vector<std::string>{});
}

// A move whose copy cannot be made keeps the file and says why.
TEST_F(CopyMoveRulesTest, MoveWithoutACopyKeepsTheFile)
{
    // With overwriting on, a rule naming the file's own folder aims at the file itself. With it
    // off, the copy could take a free name such as track(1).wav and the last case would not arise.
    settings.overwrite_file = 1;
    std::string path = Audio() + "/track.wav";
    // A folder with no room for the file's bytes.
    fs::create_directories(work / "full");
    // Mounting may not be possible where the tests run. The second case then falls back to the
    // missing folder and expects only the general message.
    SmallFileSystem full(work / "full", "4k");
    // 4096 bytes take up the whole 4k, so not even the short media text fits any more.
    if (full.mounted) WriteFile(work / "full/filler", std::string(4096, 'x'));
    const std::pair<std::string, std::string> cases[] = {
        {work / "missing", "ERROR Utility: Copy rule 1: Unable to copy " + path + " to " + (work / "missing") +
                               "/track.wav: No such file or directory"},
        {full.mounted ? work / "full" : work / "missing",
         full.mounted ? "ERROR Utility: Copy rule 1: Unable to copy " + path + " to " + (work / "full") +
                            "/track.wav: No space left on device (no space left on the device holding " +
                            (work / "full") + ": No space left on device)"
                      : "No such file or directory"},
        {"", "ERROR Utility: Copy rule 1: no folder for " + path},
        {Audio(), "ERROR Utility: Copy rule 1: " + path + " is the file itself; no copy"},
    };
    for (const auto& [folder, logText] : cases) {
        SCOPED_TRACE(folder);
        // The cases share parts of their messages, so a line left from the round before could pass
        // for this one's.
        log.clear();
        SetRule(settings, 1, kRuleAudio, kRuleWav, kRuleMove, folder);
        // Each round starts with a fresh file and an XML that names it, whatever the round before
        // did.
        Placed(Audio(), "track.wav");
        std::string xml = ReadFile(Audio() + "/track.xml");
        userRules.ApplyAudioPreferences(settings, 1, path, XmlOf(path), "track.wav");
        // In the last case source and target are one file. Copying over it could empty it, and
        // removing the source afterwards would lose the only copy.
        EXPECT_EQ(ReadFile(path), "media bytes of track.wav");
        // The XML may change only after the copy is in place, or it would name a file that does
        // not exist.
        EXPECT_EQ(ReadFile(Audio() + "/track.xml"), xml);
        EXPECT_TRUE(log.contains(logText)) << logText;
    }
}

// A copy never replaces a file in the rule's folder unless the overwrite flag is on.
TEST_F(CopyMoveRulesTest, CopiesRespectTheOverwriteFlag)
{
    SetRule(settings, 1, kRuleAudio, kRuleWav, kRuleCopy, work / "A");
    WriteFile(work / "A/track.wav", "older file");
    std::string path = Placed(Audio(), "track.wav");
    userRules.ApplyAudioPreferences(settings, 1, path, XmlOf(path), "track.wav");
    EXPECT_EQ(ReadFile(work / "A/track.wav"), "older file");
    // The older file keeps its name and the copy takes the next free one.
    EXPECT_EQ(ReadFile(work / "A/track(1).wav"), ReadFile(path));

    settings.overwrite_file = 1;
    userRules.ApplyAudioPreferences(settings, 1, path, XmlOf(path), "track.wav");
    EXPECT_EQ(ReadFile(work / "A/track.wav"), ReadFile(path));
    // With the flag on, track.wav is replaced in place. There is no track(2).wav, and the numbered
    // copy from the first call is left alone.
    EXPECT_EQ(FilesBelow(work / "A"), (std::vector<std::string>{"track(1).wav", "track.wav"}));
}

TEST_F(CopyMoveRulesTest, ExeRuleGetsTheFileAsOneArgumentWithoutAShell)
{
    // The blank in the script's own name makes the quotes in the rule necessary.
    std::string script = work / "record args.sh";
    // The script writes one argument per line, then the name of the process that started it. A
    // shell in between would show up as that parent.
    WriteFile(script,
              "#!/bin/sh\n"
              "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                  (work / "args") +
                  "'\n"
                  "cat /proc/$PPID/comm > '" +
                  (work / "parent") + "'\n");
    // Needed because a rule whose program lacks the execute permission is not run.
    chmod(script.c_str(), 0755);
    SetRule(settings, 1, kRuleVideo, kRuleMovSd, kRuleExe, "\"" + script + "\" -in %filename%");
    fs::create_directories(work / "x");
    std::string path = Video() + "/clip; rm -rf x  and blanks $(touch pwned).mov";
    WriteFile(path, "video");
    DownloadItem item;
    userRules.ApplyVideoPreferences(settings, 0, 1, path, "", "clip.mov", item);

    // The script's output is read straight after the call, so the call must not return before the
    // program has ended.
    EXPECT_EQ(ReadFile(work / "args"), "-in\n" + path + "\n") << "exactly two arguments";
    EXPECT_EQ(ReadFile(work / "parent"), ReadFile("/proc/self/comm")) << "started by us, not by a shell";
    EXPECT_TRUE(fs::exists(work / "x"));
    EXPECT_TRUE(fs::exists(path)) << "an EXE rule neither copies nor moves";
    EXPECT_EQ(FilesBelow(Video()), std::vector<std::string>{"clip; rm -rf x  and blanks $(touch pwned).mov"});
}

// The start noted for rule 1's program names a process that lives but is
// not that program: a child held by a run that was killed before it let the
// child go, or any other process. The program runs, once.
TEST_F(CopyMoveRulesTest, ANotedStartThatIsNotTheProgramIsNoRunOfIt)
{
    const std::string script = work / "program.sh";
    // The script appends, so a second run would leave a second line in the file.
    WriteFile(script, "#!/bin/sh\necho \"$1\" >> '" + (work / "runs") + "'\n");
    chmod(script.c_str(), 0755);
    SetRule(settings, 1, kRuleVideo, kRuleMovSd, kRuleExe, script + " %filename%");
    const std::string path = Placed(Video(), "clip.mov");
    // The process is started through a function so that each one begins in its own round and not
    // when the table is built.
    struct Noted {
        const char* name;
        std::function<platform::HeldProcess()> start;
    };
    const Noted noted[] = {
        // Its gate closes unopened, as a kill of its run closes it, only once
        // the next run looks at it.
        {"a child held by a killed run", [&] { return platform::SpawnHeld({script, path}); }},
        {"another program", [] { return platform::HeldProcess{platform::SpawnProcess({"/bin/sleep", "30"}), -1}; }},
    };
    // The noted process and the test's thread live for one round. Each round must end with both
    // finished, or the next one would start with a stray process.
    for (const Noted& n : noted) {
        SCOPED_TRACE(n.name);
        // The thread below waits for texts in this log, and one left from the round before would
        // set it off at once.
        log.clear();
        fs::remove(work / "runs");
        platform::HeldProcess process = n.start();
        // A failed start has to end the test here: kill with 0 or -1 in place of a process ID
        // signals a whole group of processes or nearly all of them.
        ASSERT_GT(process.pid, 0);
        std::atomic<bool> over{false};
        // This thread plays the end of the noted process while the rule is being applied. Without
        // it, a rule that waits for the wrong process would wait until the sleep ends, or without
        // end on the held child. The gate is closed in either case, but the other program is
        // killed early only if the rule is still at work.
        std::thread killedRun([&] {
            while (!over && !log.contains("still runs; waiting for it to end") && !log.contains("has not run"))
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (process.releaseFd >= 0)
                close(process.releaseFd);
            else if (!over)
                kill(process.pid, SIGKILL);  // waited for as if it were the program
        });
        DownloadItem item;
        item.MediaValueID = 104;
        HandedCopies copies({}, item);
        // Process ID and start time both belong to the living process, so comparing them cannot
        // show that it is the wrong one. The rule has to find out in another way that its program
        // never ran.
        copies.Begin(kHandedRuleProgram, ProgramStartText(process.pid, platform::ProcessStartTime(process.pid)));
        userRules.ApplyVideoPreferences(settings, 0, 1, path, "", "clip.mov", item, &copies);
        // Set before the join, because the thread would go on looping if neither text was logged.
        over = true;
        killedRun.join();
        // Ends whatever is still running, and waitpid then collects the child so that no dead
        // entry stays behind for the next round.
        kill(process.pid, SIGKILL);
        waitpid(process.pid, nullptr, 0);

        // A single line rules out both mistakes: no run because the noted one was believed, and
        // two runs because the held child went ahead when its gate closed.
        EXPECT_EQ(ReadFile(work / "runs"), path + "\n") << "run once";
        EXPECT_TRUE(copies.Done(kHandedRuleProgram));
    }
}

TEST_F(CopyMoveRulesTest, ExeRuleWithoutAnExecutableFileIsNotRun)
{
    WriteFile(work / "plain.txt", "not a program");
    std::string path = Placed(Video(), "clip.mov");
    DownloadItem item;
    // In order: a file that does not exist, a file without execute permission, a bare name that is
    // not looked up in PATH, an empty line, and a folder, whose execute permission does not make
    // it a program.
    const std::string lines[] = {work / "absent -in %filename%", (work / "plain.txt") + " %filename%",
                                 "sh -c %filename%", "", (work / "A") + " %filename%"};
    for (const auto& line : lines) {
        SCOPED_TRACE(line);
        log.clear();
        SetRule(settings, 1, kRuleVideo, kRuleMovSd, kRuleExe, line);
        userRules.ApplyVideoPreferences(settings, 0, 1, path, "", "clip.mov", item);
        EXPECT_TRUE(log.contains("is no executable file; the rule is not run."));
        EXPECT_TRUE(fs::exists(path));
    }
}

TEST_F(CopyMoveRulesTest, HouseIdDuplicatesOnePerHouseId)
{
    SetRule(settings, 1, kRuleVideo, kRuleMovSd, kRuleHouseIdDup, work / "dups");
    fs::create_directories(work / "dups");
    // The ID stands in the name twice, so the copies show that both places are replaced.
    std::string path = Placed(Video(), "Spot H1 - H1.mov");
    DownloadItem item;
    const char* ids[] = {"H1", "H2", "H3", "../H4"};
    // The count serves as the next free index and goes up with each ID, so the array and its count
    // stay in step.
    for (const char* id : ids) item.house_ids[item.house_id_count++] = id;
    userRules.ApplyVideoPreferences(settings, 0, 1, path, "", "Spot H1 - H1.mov", item);

    auto copies = FilesBelow(work / "dups");
    // The slash in "../H4" becomes an underscore. Left as it was, it would lead the copy out of
    // the rule's folder. H1 gives the original name, and that copy is made like the others.
    EXPECT_EQ(copies, (std::vector<std::string>{"Spot .._H4 - .._H4.mov", "Spot H1 - H1.mov", "Spot H2 - H2.mov",
                                                "Spot H3 - H3.mov"}));
    for (const auto& copy : copies) EXPECT_TRUE(SameBytes((work / "dups") + "/" + copy, path)) << copy;
    EXPECT_TRUE(fs::exists(path));
}

}  // namespace

// A leftover of every writer that copies whole files (copy rules,
// post-processing, the delivery XMLs' own folder, the media library, the
// accelerated staging folder) is removed by the start-up sweep; the rules'
// program is no folder.
TEST_F(CopyMoveRulesTest, TheStartUpSweepReachesEveryWritersFolder)
{
    TempDir userHome, ruleFolder, sd, hd, xmlFolder;
    // With the XML beside the media file, the separate XML folder would not be among the folders
    // to sweep.
    settings.download_xml_to_asset = 0;
    settings.download_xml_path = xmlFolder.path();
    const char* savedHome = std::getenv("HOME");
    // Kept as a string of its own because setenv may make the pointer from getenv invalid.
    const std::string oldHome = savedHome ? savedHome : "";
    // The library's default folder is found below HOME, so this has to change before the folder
    // list is built, and it keeps the test out of the real user's music folder.
    setenv("HOME", userHome.path().c_str(), 1);
    SetRule(settings, 1, kRuleAudio, kRuleWav, kRuleCopy, ruleFolder.path());
    // An EXE rule keeps its command line in the same field that holds a folder for the other
    // actions, so the list has to look at the action before it takes the field.
    SetRule(settings, 2, kRuleVideo, kRuleMp4Sd, kRuleExe, "/bin/true %filename%");
    fs::create_directories(home / "data/config");
    WriteFile(home / "data/config/postProcess.xml",
              "<?xml version=\"1.0\"?>\n<PostProcess><Destinations><Destination><ContactListID>7</ContactListID>"
              "<SDFolder>" + sd.path() + "</SDFolder><HDFolder>" + hd.path() +
                  "</HDFolder></Destination></Destinations></PostProcess>\n");
    const std::string library = userHome / "Music/PLENK/Playlist";
    const std::string staging = home / "data/tmp/upload/ASPERA";
    std::vector<std::string> leftovers;
    for (const std::string& folder : {ruleFolder.path(), sd.path(), hd.path(), xmlFolder.path(), library, staging}) {
        fs::create_directories(folder);
        std::string temp;
        // Only the folder part has to exist. The file song.wav is never made, and the name of the
        // temporary file comes back through the second argument.
        const int fd = platform::CreateTempBeside(folder + "/song.wav", temp);
        ASSERT_GE(fd, 0) << folder;
        close(fd);
        leftovers.push_back(temp);
    }

    const std::vector<std::string> folders = WriterTargetFolders(settings);
    EXPECT_EQ(std::count(folders.begin(), folders.end(), "/bin/true %filename%"), 0);
    // One leftover lies in each of the six folders, so the count also shows that nothing else was
    // removed.
    EXPECT_EQ(RemoveWriterLeftovers(settings, folders), static_cast<int>(leftovers.size()));
    for (const std::string& leftover : leftovers) EXPECT_FALSE(fs::exists(leftover)) << leftover;
    setenv("HOME", oldHome.c_str(), 1);
}

// Whatever stands at data/config/postProcess.xml instead of a file, the
// start-up sweep neither waits on it nor reads it: it says what is there and
// goes on without the post-processing folders.
TEST_F(CopyMoveRulesTest, NoRegularFileAtPostProcessXmlIsSaidAndTheStartGoesOn)
{
    TempDir made;
    const std::string config = home / "data/config/postProcess.xml";
    fs::create_directories(home / "data/config");
    // Taken while nothing stands at the path, this is the list that every round below has to
    // match.
    const std::vector<std::string> withoutPostProcess = WriterTargetFolders(settings);
    for (const NoRegularFile& thing : MakeNoRegularFiles(made)) {
        SCOPED_TRACE(thing.kind);
        // Noted before the move, to show afterwards that the sweep did not replace the thing with
        // a file of its own.
        const mode_t type = EntryType(thing.path);
        fs::rename(thing.path, config);
        log.clear();
        std::vector<std::string> folders;
        // Opening a FIFO to read blocks until somebody opens it to write, so a sweep that simply
        // opened the path could hang the start. The helper makes that a failed check.
        EXPECT_TRUE(ReturnsWithoutAWriter(
            [&] {
                folders = WriterTargetFolders(settings);
                RemoveWriterLeftovers(settings, folders);
            },
            config));
        EXPECT_TRUE(
            log.contains("ERROR CDLGDOWNLOAD: Post Process " + config + " is " + thing.words + ", not a regular file"))
            << log.all();
        EXPECT_EQ(folders, withoutPostProcess);
        EXPECT_EQ(EntryType(config), type) << "left as it was";
        // The place has to be free before the next round moves its thing there.
        fs::remove(config);
    }
}

// The delivery XMLs' own folder after killed runs: the start-up sweep removes
// the program's own temporary files there, a writer's once it is gone and a
// copy's, each logged; a writer's that still runs stays, and so does every
// file of the user's, whatever its name looks like (older versions' forms
// among them).
TEST_F(CopyMoveRulesTest, TheStartUpSweepRemovesTheProgramsOwnFilesInTheXmlsFolderAlone)
{
    TempDir xmlFolder;
    settings.download_xml_to_asset = 0;
    settings.download_xml_path = xmlFolder.path();
    const std::string xml = xmlFolder / "Local Band - Song.xml";
    // A real writer of the XML that ended without putting its file in place.
    const pid_t writer = fork();
    if (writer == 0) {
        std::string temp;
        // _exit leaves without running the parent's destructors and exit handlers in the child, so
        // the child cleans up nothing that the parent still uses.
        _exit(platform::CreateWriterTempBeside(xml, temp) >= 0 ? 0 : 1);
    }
    int status = 0;
    // Until it is waited for, an ended child keeps its process ID and could still pass for a
    // running writer.
    ASSERT_EQ(waitpid(writer, &status, 0), writer);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // Makes sure that the first entry taken below is the ended writer's file and nothing else.
    ASSERT_EQ(std::distance(fs::directory_iterator(xmlFolder.path()), fs::directory_iterator()), 1);
    const std::string killed = fs::directory_iterator(xmlFolder.path())->path();
    // A copy's, and a write's by this process, which runs on.
    std::string copy, running;
    // A copy's file is swept even though the process that made it still runs. For a writer's file,
    // the running process is the reason to keep it.
    const int copyFd = platform::CreateTempBeside(xml, copy);
    const int runningFd = platform::CreateWriterTempBeside(xml, running);
    ASSERT_GE(copyFd, 0);
    ASSERT_GE(runningFd, 0);
    // Both are closed before the sweep, so what saves the second file is its living writer and not
    // an open descriptor.
    close(copyFd);
    close(runningFd);
    const std::string gone = std::to_string(writer);
    // One of these names carries the ended writer's process ID and others have six letters at the
    // end like a temporary file, so a loose pattern would delete them.
    std::vector<std::string> users = {xml,
                                      xml + ".tmp." + gone + ".AbCdEf",
                                      xml + ".tmp.AbCdEf",
                                      xml + ".tmp.backup",
                                      xmlFolder / "Local Band - Song.xml.plenk-tmp.AbCdEf",
                                      xmlFolder / ".Local Band - Song.xml.swp"};
    for (const std::string& path : users) WriteFile(path, "the user's own " + path);
    std::vector<std::string> removed;
    // Collects whatever is neither the user's nor the running writer's, to prove before the sweep
    // that exactly two files are due for removal.
    for (const auto& entry : fs::directory_iterator(xmlFolder.path()))
        if (entry.path() != running && std::find(users.begin(), users.end(), entry.path().string()) == users.end())
            removed.push_back(entry.path());
    // A folder is listed in no fixed order, so both lists are sorted before they are compared.
    std::sort(removed.begin(), removed.end());
    std::vector<std::string> expected = {killed, copy};
    std::sort(expected.begin(), expected.end());
    ASSERT_EQ(removed, expected) << "the killed writer's and the copy's";

    EXPECT_EQ(RemoveWriterLeftovers(settings, WriterTargetFolders(settings)), 2);
    for (const std::string& path : removed) {
        EXPECT_FALSE(fs::exists(path)) << path;
        EXPECT_TRUE(log.contains("Removed the temporary file " + path + ": ")) << path;
    }
    EXPECT_TRUE(fs::exists(running)) << "its writer runs";
    // A missing file gives "(gone)", so the failure message tells a deleted file from a changed
    // one.
    for (const std::string& path : users)
        EXPECT_EQ(fs::exists(path) ? ReadFile(path) : "(gone)", "the user's own " + path);
}

// The delivery XML's folder has room for the XML but not for its rewrite (a
// user's file fills the rest): a WAV's Move rule and a video's move into its
// SD folder each leave the file where its XML names it, beside the copy, and
// the log, the row and a warning say why; the user's file keeps its bytes.
TEST_F(CopyMoveRulesTest, AMoveWhoseXmlCannotBeRewrittenIsLeftAsACopy)
{
    struct Case {
        const char* name;
        bool video;
        std::string placed, copy;  // where the file is placed, where its move copies it
    };
    // The two cases reach the move in different ways: the first through a rule, the second through
    // the setting that sorts videos into SD and HD folders, with no rule active.
    const Case cases[] = {
        {"a WAV with a Move rule", false, Audio() + "/The Artist - Song Title.wav",
         work / "A/The Artist - Song Title.wav"},
        {"a video moved into its SD folder", true, Video() + "/clip.mov", Video() + "/SD/clip.mov"},
    };
    MakeWav(work / "in.wav", 5);
    MakeVideo(work / "plain.mov", 1);
    const std::string folder = work / "xml";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::create_directories(folder);
        SmallFileSystem small(folder, "16k");
        if (!small.mounted) GTEST_SKIP() << "no small file system can be mounted here";
        // 16k is four pages of 4096 bytes, and 12288 bytes fill three. The last page takes the
        // XML, so a rewrite that needs room for a second file beside the first finds none.
        const std::string users = std::string(12288, 'u');  // three of its four pages
        WriteFile(folder + "/user's file", users);
        // Made anew in each round, because the end of the round removes both folders.
        fs::create_directories(Audio());
        fs::create_directories(Video());
        settings.download_xml_to_asset = 0;
        settings.download_xml_path = folder;
        settings.video_download_folder_create_sdhd_folder = c.video;
        // Switches off the rule of the WAV round before the video's turn. SetRule raises the count
        // to 1 again where a rule is wanted.
        settings.copymove_active_rule_count = 0;
        if (!c.video) SetRule(settings, 1, kRuleAudio, kRuleWav, kRuleMove, work / "A");
        log.clear();
        observer.clear();
        DownloadItem item = c.video ? VideoDelivery(work / "plain.mov", "clip.mov", "clip.mov", 0)
                                    : Delivery(work / "in.wav", "track.wav", ".wav");
        Process(item);

        const std::vector<std::string> xmls = FilesBelow(folder);
        // Two files are the user's and the XML, so the failed rewrite has left no temporary file
        // behind.
        ASSERT_EQ(xmls.size(), 2u) << ::testing::PrintToString(xmls);
        const std::string xml = folder + "/" + (xmls[0] == "user's file" ? xmls[1] : xmls[0]);
        // The XML could not be changed, so removing the file would leave it naming nothing.
        // Keeping both files costs only space.
        EXPECT_EQ(FileLocation(xml), c.placed) << "the XML names the file's first place";
        EXPECT_TRUE(fs::exists(c.placed)) << "the file stays where its XML names it";
        EXPECT_TRUE(fs::exists(c.copy));
        EXPECT_EQ(ReadFile(folder + "/user's file"), users);
        EXPECT_TRUE(log.contains("No space left on device"));
        EXPECT_TRUE(log.contains(" stays where its delivery XML names it, " + c.copy + " is a copy: unable to write " +
                                 xml + ": "));
        ASSERT_FALSE(observer.texts().empty());
        // Only the start is compared, because the system's own reason follows the colon.
        EXPECT_TRUE(observer.texts().back().starts_with("Complete (the move is left as a copy: unable to write " +
                                                        xml + ": "))
            << observer.texts().back();
        // The row goes with the window; the warning says it where it stays.
        const std::vector<std::string> warnings = observer.warnings();
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_TRUE(warnings[0].starts_with("Move Left As Copy:\nSong Title\n" + c.placed +
                                            " stays where it is; the move is left as a copy: unable to write " + xml +
                                            ": "))
            << warnings[0];
        const std::vector<int> states = observer.states();
        // The failed rewrite does not make the delivery fail: the item still reaches the complete
        // state.
        EXPECT_NE(std::find(states.begin(), states.end(), kItemComplete), states.end()) << "the file is delivered";
        fs::remove_all(Audio());
        fs::remove_all(Video());
        // The fixture makes this folder only once, so a further case with a Move rule into it
        // would have to create it again.
        fs::remove_all(work / "A");
    }
}
