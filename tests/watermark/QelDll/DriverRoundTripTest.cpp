// The command-line driver, a client of the library's C interface, on real
// audio made by sox (and lame/mpg123).
#include "platform/fs/TempFile.h"
#include "platform/fs/TempSweeps.h"
#include "tests/support/SmallFileSystem.h"
#include "tests/support/TempDir.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

using plenk::test::RunCommand;
using plenk::test::TempDir;

namespace {

// The driver runs as a process of its own out of the build folder, so the tests judge it by its
// exit status, its printed text and the files it leaves.
const std::string kTool = std::string(PLENK_BINARY_DIR) + "/bin/qel-wm";
// 32 hex digits, or 128 bits. Detect's result is compared with this text letter by letter, so the
// case of the digits counts.
const std::string kPayload = "5EC0FFEE0123456789ABCDEFDEADBEEF";

// Keeps the shell from splitting or expanding a path. The path must hold no single quote itself,
// as that would end the quoting early.
std::string Quote(const std::string& path) { return "'" + path + "'"; }

// With -R sox seeds its random numbers the same way on each run, so the noise is repeatable. A
// failed ASSERT leaves this helper but not the test that called it, which goes on with the file
// missing or incomplete.
void Sox(const std::string& arguments)
{
    int status = -1;
    const std::string out = RunCommand("sox -R " + arguments + " 2>&1", &status);
    ASSERT_EQ(status, 0) << "sox " << arguments << ": " << out;
}

// Runs qel-wm detect; returns its output line, "no mark", or the error.
std::string Detect(const std::string& arguments)
{
    int status = -1;
    std::string out = RunCommand(kTool + " detect " + arguments + " 2>&1", &status);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    // Statuses 0 and 1 both count as answers, and the printed line is handed back as it is. Any
    // other status becomes a text such as "error 2: ...", which equals neither the payload nor "no
    // mark", so a failed run cannot pass for a result.
    if (status != 0 && status != 1) return "error " + std::to_string(status) + ": " + out;
    return out;
}

// For jobs that have to succeed. Tests that expect a refusal call RunCommand themselves, since
// this one fails the test on any status but 0.
void Embed(const std::string& arguments)
{
    int status = -1;
    const std::string out = RunCommand(kTool + " embed --payload " + kPayload + " " + arguments + " 2>&1", &status);
    ASSERT_EQ(status, 0) << out;
}

// Plucked chords changing twice a second over a quiet noise floor.
const char* const kMusic =
    "-n -r 44100 -c 2 -b 16 {} synth 0.25 pluck C3 pluck E3 pluck G3 synth 0.25 pluck A3 pluck C4 pluck E4 "
    "repeat 359 vol 0.5";

// Puts the quoted path in place of the first {}. The pattern must hold one: without it find gives
// npos and replace throws.
std::string Fill(std::string pattern, const std::string& path)
{
    return pattern.replace(pattern.find("{}"), 2, Quote(path));
}

}  // namespace

TEST(RoundTrip, PinkNoiseAndMusicFromTheStartAndFromThirtySeconds)
{
    TempDir dir;
    const std::pair<const char*, std::string> signals[] = {
        {"pink", "-n -r 44100 -c 2 -b 16 {} synth 90 pinknoise vol 0.3"},
        {"music", kMusic},
    };
    for (const auto& [name, command] : signals) {
        const std::string in = dir / (std::string(name) + ".wav");
        const std::string marked = dir / (std::string(name) + "-marked.wav");
        const std::string late = dir / (std::string(name) + "-late.wav");
        Sox(Fill(command, in));
        Embed(Quote(in) + " " + Quote(marked));
        // Cutting off the first 30 seconds leaves 60 of the pink signal's 90, and the detector has
        // to find the mark without the start of the file.
        Sox(Quote(marked) + " " + Quote(late) + " trim 30");
        EXPECT_EQ(Detect(Quote(marked)), kPayload) << name;
        EXPECT_EQ(Detect(Quote(late)), kPayload) << name << " from 30 s";
        // An excerpt that holds no whole mark behind a sync: the tail of one
        // and the head of the next.
        for (const char* start : {"12.9", "41.3"}) {
            // Writes over the previous excerpt. The second number is a length, so the two excerpts
            // run from 12.9 to 34.9 s and from 41.3 to 63.3 s of the marked file.
            Sox(Quote(marked) + " " + Quote(late) + " trim " + start + " 22");
            EXPECT_EQ(Detect(Quote(late)), kPayload) << name << ", 22 s from " << start;
        }
        // The source itself must give nothing; otherwise the finds above would not show that the
        // embed put the mark there.
        EXPECT_EQ(Detect(Quote(in)), "no mark") << name << " unmarked";
    }
}

// None of these signals has been through the embed, so a payload reported for one of them would be
// a false find.
TEST(RoundTrip, UnmarkedInputsGiveNoDetection)
{
    TempDir dir;
    const std::string head = "-n -r 44100 -c 2 -b 16 {} ";
    const std::string inputs[] = {
        "synth 30 whitenoise vol 0.3",
        "synth 30 pinknoise vol 0.5",
        "synth 30 brownnoise vol 0.8",
        "synth 30 pinknoise band 1700 600",
        "synth 30 whitenoise tremolo 12.5 90",  // amplitude swings at the block rate
        "synth 30 pinknoise tremolo 3 100",
        "synth 30 sine 440",
        "synth 30 sine 1584",
        "synth 30 sine 1000 sine 2500",
        "synth 30 square 300 vol 0.3",
        "synth 30 sine 500:3000",
        "synth 30 sine 1200 tremolo 25 80",
        "trim 0 30",  // silence
        "synth 30 sine 0 vol 0",
        "synth 30 pluck C3 pluck G3",
        "synth 0.5 pluck C3 pluck E3 pluck G3 synth 0.5 pluck F3 pluck A3 pluck C4 repeat 59",
        "synth 0.2 pluck D4 pluck F4 synth 0.2 pluck A3 pluck C4 repeat 149 vol 0.7",
        "synth 30 sine 220 sine 277 vol 0.4 tremolo 6 40",
        "synth 30 pinknoise vol 0.01",
        "synth 30 whitenoise vol 0.9 reverb",
    };
    for (const std::string& effects : inputs) {
        const std::string path = dir / "unmarked.wav";
        // Fill sees just the head with the output path; the effects are added behind it because
        // sox reads effects after the output file.
        Sox(Fill(head, path) + effects);
        // The comparison is with the exact text, so a signal the tool refuses or fails on does not
        // count as unmarked.
        EXPECT_EQ(Detect(Quote(path)), "no mark") << effects;
    }
}

TEST(RoundTrip, HeaderlessTwentyFourBitMono)
{
    TempDir dir;
    const std::string in = dir / "in.raw";
    const std::string marked = dir / "marked.raw";
    Sox("-n -t raw -e signed -r 48000 -c 1 -b 24 " + Quote(in) + " synth 30 pinknoise vol 0.4");
    // A headerless file says nothing about its own format, so embed and detect must be told the
    // same one; sharing the string keeps them in step. It ends in a space because the path follows
    // directly.
    const std::string format = "--raw --rate 48000 --channels 1 --bits 24 ";
    Embed(format + Quote(in) + " " + Quote(marked));
    EXPECT_EQ(Detect(format + Quote(marked)), kPayload);
    EXPECT_EQ(Detect(format + Quote(in)), "no mark");
}

TEST(RoundTrip, SurvivesMp3RoundTripsDownTo32kbits)
{
    TempDir dir;
    const std::string in = dir / "in.wav", marked = dir / "marked.wav", mp3 = dir / "marked.mp3",
                      decoded = dir / "decoded.wav";
    Sox(Fill(kMusic, in));
    Embed(Quote(in) + " " + Quote(marked));
    for (const char* bitrate : {"128", "32"}) {
        int status = -1;
        // Both rounds encode the same marked WAV, so the loss at 128 kbit/s does not add to that
        // at 32. With && a failing lame keeps mpg123 from running and its status stops the test,
        // so the second round cannot be judged on the first round's decoded file.
        RunCommand("lame --quiet -b " + std::string(bitrate) + " " + Quote(marked) + " " + Quote(mp3) +
                       " && mpg123 -q -w " + Quote(decoded) + " " + Quote(mp3),
                   &status);
        ASSERT_EQ(status, 0);
        EXPECT_EQ(Detect(Quote(decoded)), kPayload) << bitrate << " kbit/s";
    }
}

TEST(RoundTrip, BadInputIsAnError)
{
    TempDir dir;
    const std::string text = dir / "not.wav";
    RunCommand("echo hello > " + Quote(text));
    EXPECT_NE(Detect(Quote(text)).find("not a WAV file"), std::string::npos);
    // Detect writes the exit status into its result, so this checks for status 2.
    EXPECT_NE(Detect(Quote(dir / "missing.wav")).find("error 2"), std::string::npos);
    int status = -1;
    RunCommand(kTool + " embed --payload 123 " + Quote(text) + " " + Quote(dir / "out.wav") + " 2>&1", &status);
    EXPECT_NE(status, 0);
}

TEST(RoundTrip, AToneThatCannotHoldTheMarkIsRefusedByName)
{
    TempDir dir;
    const std::string in = dir / "tone.wav";
    // Pink noise of the same 25 seconds is marked without complaint in the Driver tests below, so
    // it is the signal and not its length that gets this input refused.
    Sox("-n -r 44100 -c 2 -b 16 " + Quote(in) + " synth 25 sine 300 vol 0.5");
    int status = -1;
    const std::string out = RunCommand(
        kTool + " embed --payload " + kPayload + " " + Quote(in) + " " + Quote(dir / "out.wav") + " 2>&1", &status);
    EXPECT_EQ(status, 2);
    EXPECT_NE(out.find("does not read back"), std::string::npos) << out;
}

TEST(RoundTrip, AKilledEmbedLeavesOnlyWhatTheStartUpSweepRemoves)
{
    // The size limit kills qel-wm with SIGXFSZ in the middle of writing its copy.
    struct Case {
        // A bare file name, used twice: to build the path and, after the kill, to tell the input
        // from what the tool left behind.
        const char* input;
        const char* make;  // the command that makes the input; {} is its path
        const char* format;
    };
    const Case cases[] = {
        {"in.wav", "sox -R -n -r 44100 -c 2 -b 16 {} synth 40 pinknoise vol 0.3", ""},
        {"in.mp3", "sox -R -n -r 44100 -c 2 -b 16 -t wav - synth 40 pinknoise vol 0.3 | lame --quiet -b 128 - {}",
         "--mp3 "},
        {"in.raw", "sox -R -n -t raw -e signed -r 44100 -c 2 -b 16 {} synth 40 pinknoise vol 0.3",
         "--raw --rate 44100 --channels 2 --bits 16 "},
        {"in.raw", "sox -R -n -t raw -e signed -r 48000 -c 1 -b 24 {} synth 40 pinknoise vol 0.3",
         "--raw --rate 48000 --channels 1 --bits 24 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.make);
        TempDir dir;
        const std::string in = dir / c.input;
        int status = -1;
        RunCommand(Fill(c.make, in), &status);
        ASSERT_EQ(status, 0);
        // bash counts this limit in units of 1,024 bytes, so writing stops at 204,800, while the
        // smallest input, the MP3, has about 640,000 (40 s at 128 kbit/s). The exec puts the tool
        // in the shell's place, so the signal ends the tool itself. The paths inside stay unquoted
        // because the whole command is already in single quotes.
        RunCommand("bash -c " + Quote("ulimit -f 200; exec " + kTool + " embed " + c.format + "--payload " + kPayload +
                                      " " + in + " " + (dir / "out") + " 2>/dev/null"),
                   &status);
        // A shell reports a child killed by a signal as 128 plus the signal's number. Any other
        // status means the tool was not cut off while writing, and the checks below would say
        // nothing.
        ASSERT_EQ(status, 128 + SIGXFSZ);
        std::vector<std::string> others;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
            if (entry.path().filename() != c.input) others.push_back(entry.path().filename());
        // Exactly one name besides the input: none would mean that the kill came before the copy
        // was begun, and two would mean that the tool spreads its work over several files.
        ASSERT_EQ(others.size(), 1u);
        EXPECT_TRUE(plenk::platform::IsTempLeftoverName(others[0])) << others[0] << ": a partial copy no sweep knows";
        // Knowing the name is not enough, the sweep has to take the file away too. It returns how
        // many it removed; 1 also shows that the input beside it was not counted.
        EXPECT_EQ(plenk::platform::RemoveTempLeftovers(dir.path(), {}), 1);
    }
}

TEST(RoundTrip, RefusalsNameTheirCause)
{
    // An RF64 file keeps the open failure's status, its message says RF64;
    // MP3 files of two formats joined are refused as such on both sides.
    TempDir dir;
    const std::string wav = dir / "in.wav";
    Sox("-n -r 44100 -c 2 -b 16 " + Quote(wav) + " synth 25 pinknoise vol 0.3");
    int status = -1;
    // The option forces the RF64 form on a file that is far too small to need it.
    RunCommand("ffmpeg -v error -i " + Quote(wav) + " -rf64 always " + Quote(dir / "rf64.wav"), &status);
    ASSERT_EQ(status, 0);
    const std::string rf64 = Detect(Quote(dir / "rf64.wav"));
    EXPECT_NE(rf64.find("RF64"), std::string::npos) << rf64;
    EXPECT_NE(rf64.find("status 0x80041006"), std::string::npos) << rf64;

    // The first half is at 48 kHz and the second, made from in.wav, at 44.1 kHz. Joined with cat,
    // the file looks sound from its start, and the change comes after 25 seconds of good frames.
    Sox("-n -r 48000 -c 2 -b 16 " + Quote(dir / "a.wav") + " synth 25 pinknoise vol 0.3");
    RunCommand("lame --quiet -b 192 " + Quote(dir / "a.wav") + " " + Quote(dir / "a.mp3") + " && lame --quiet -b 192 " +
                   Quote(wav) + " " + Quote(dir / "b.mp3") + " && cat " + Quote(dir / "a.mp3") + " " +
                   Quote(dir / "b.mp3") + " > " + Quote(dir / "joined.mp3"),
               &status);
    ASSERT_EQ(status, 0);
    const std::string out = RunCommand(kTool + " embed --mp3 --payload " + kPayload + " " + Quote(dir / "joined.mp3") +
                                           " " + Quote(dir / "out.mp3") + " 2>&1",
                                       &status);
    EXPECT_EQ(status, 2);
    EXPECT_NE(out.find("changes part-way"), std::string::npos) << out;
    // The embed may be well into the file when it meets the change, so the refusal must also leave
    // no output under the final name.
    EXPECT_FALSE(std::filesystem::exists(dir / "out.mp3"));
    const std::string detected = Detect("--mp3 " + Quote(dir / "joined.mp3"));
    EXPECT_NE(detected.find("changes part-way"), std::string::npos) << detected;
}

namespace {

// The names in a folder.
std::vector<std::string> Entries(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    // A directory is listed in no fixed order; sorting lets two listings be compared with ==.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

// The marked copy is renamed over OUTPUT, which replaces whatever is there:
// anything but a regular file is refused before the job starts, and it and
// what it points to stay as they were.
TEST(Driver, AnOutputThatIsNotARegularFileIsRefusedAndLeftAsItWas)
{
    TempDir dir;
    const std::string in = dir / "in.wav";
    Sox("-n -r 44100 -c 2 -b 16 " + Quote(in) + " synth 25 pinknoise vol 0.3");
    const std::string target = dir / "target.wav";
    // The link case points here. A tool that wrote through the link would change this text, which
    // is read back after each refused case.
    plenk::test::WriteFile(target, "kept");

    // Each makes the output in `folder` and returns its path ("" when it cannot).
    struct Case {
        const char* name;
        const char* refusedAs;  // the kind the message names; null: written
        std::function<std::string(const std::string& folder)> make;
    };
    const Case cases[] = {
        {"a link to a file", "a symbolic link",
         [&](const std::string& folder) {
             const std::string out = folder + "/out.wav";
             return symlink(target.c_str(), out.c_str()) == 0 ? out : "";
         }},
        {"a dangling link", "a symbolic link",
         [](const std::string& folder) {
             // Nothing ever makes nowhere.wav, so a tool that follows the link would create it,
             // and the check at the end of the round would see it.
             const std::string out = folder + "/out.wav";
             return symlink((folder + "/nowhere.wav").c_str(), out.c_str()) == 0 ? out : "";
         }},
        {"a FIFO", "a FIFO",
         [](const std::string& folder) {
             const std::string out = folder + "/out.wav";
             return mkfifo(out.c_str(), 0600) == 0 ? out : "";
         }},
        // A node of its own rather than /dev/null, which a faulty tool run
        // as root would replace; /dev/null only where /dev is not writable.
        {"a device", "a device",
         [](const std::string& folder) -> std::string {
             const std::string out = folder + "/null";
             // 1 and 3 are Linux's device numbers for the null device. Making a node takes root's
             // rights; without them the case falls back on /dev/null, or is skipped when /dev is
             // writable.
             if (mknod(out.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) return out;
             return access("/dev", W_OK) != 0 ? "/dev/null" : "";
         }},
        {"a folder", "a folder",
         [](const std::string& folder) {
             const std::string out = folder + "/out.wav";
             return std::filesystem::create_directory(out) ? out : "";
         }},
        {"a regular file", nullptr,
         [](const std::string& folder) {
             const std::string out = folder + "/out.wav";
             plenk::test::WriteFile(out, "old");
             return out;
         }},
        {"a missing path", nullptr, [](const std::string& folder) { return folder + "/out.wav"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The pointer difference is the case's index, so the folders are case-0 to case-6. With a
        // folder each, a listing shows what this case made and nothing from an earlier one.
        const std::string folder = dir / ("case-" + std::to_string(&c - cases));
        std::filesystem::create_directory(folder);
        const std::string out = c.make(folder);
        // A case that cannot be set up is passed over with a printed note. GTEST_SKIP would return
        // from the test and drop the cases after it.
        if (out.empty()) {
            std::printf("[  SKIPPED ] %s: cannot be made here\n", c.name);
            continue;
        }
        struct stat before {};
        // lstat looks at a link itself and not at its target. For the missing path the call fails
        // and `before` stays all zero, which S_ISFIFO below reads as no FIFO.
        lstat(out.c_str(), &before);
        const std::vector<std::string> entries = Entries(folder);
        // A reader on the FIFO keeps a faulty tool that opens it from blocking,
        // and shows what it wrote there.
        const int fifo = S_ISFIFO(before.st_mode) ? open(out.c_str(), O_RDONLY | O_NONBLOCK) : -1;

        int status = -1;
        const std::string message =
            RunCommand(kTool + " embed --payload " + kPayload + " " + Quote(in) + " " + Quote(out) + " 2>&1", &status);

        struct stat after {};
        ASSERT_EQ(lstat(out.c_str(), &after), 0) << "the output is there";
        if (!c.refusedAs) {
            EXPECT_EQ(status, 0) << message;
            EXPECT_TRUE(S_ISREG(after.st_mode));
            // A plain PCM WAV header takes 44 bytes, so a larger file holds more than a header.
            // The "old" written beforehand has 3 bytes and would fail here.
            EXPECT_GT(after.st_size, 44) << "the marked copy";
            continue;
        }
        EXPECT_EQ(status, 2) << message;
        EXPECT_NE(message.find(out), std::string::npos) << message;
        EXPECT_NE(message.find(std::string("is ") + c.refusedAs + ", not a regular file"), std::string::npos)
            << message;
        EXPECT_EQ(after.st_mode, before.st_mode) << "the same kind of file";
        // The mode alone would not show an entry that was replaced by another of its kind; a copy
        // renamed over it would bring its own inode.
        EXPECT_EQ(after.st_ino, before.st_ino) << "the very same entry";
        EXPECT_EQ(after.st_rdev, before.st_rdev);
        // When the device case falls back on /dev/null, the output lies outside the case's folder,
        // and that folder's listing tells nothing about it.
        if (out.starts_with(folder)) {
            EXPECT_EQ(Entries(folder), entries) << "nothing left beside it";
        }
        if (fifo >= 0) {
            char byte = 0;
            // The read does not block: it gives 0 when no writer has the FIFO open and -1 when one
            // has but sent nothing. A result of 1 means that a byte got in.
            EXPECT_LE(read(fifo, &byte, 1), 0) << "nothing was written into the FIFO";
            close(fifo);
        }
        EXPECT_EQ(plenk::test::ReadFile(target), "kept") << "the link's target";
        EXPECT_FALSE(std::filesystem::exists(folder + "/nowhere.wav")) << "the dangling link's target";
    }
}

namespace {

// The command that runs the tool as a user without root's rights over
// permission bits: the tool itself for a user; for root, "nobody" running a
// copy of the tool and its libraries in `folder`, which that user can reach
// wherever the build lies. Empty when that cannot be done.
std::string ToolAsAUser(const std::string& folder)
{
    // Root may write into a folder whatever its permission bits say, so as root the case of the
    // unwritable folder would never be refused.
    if (geteuid() != 0) return kTool;
    namespace fs = std::filesystem;
    const fs::path bin = fs::path(kTool).parent_path();
    fs::create_directory(folder);
    for (const auto& entry : fs::directory_iterator(bin))
        if (entry.path() == kTool || entry.path().extension() == ".so")
            fs::copy_file(entry.path(), fs::path(folder) / entry.path().filename());
    // 65534 is the usual number of "nobody". The extra groups are dropped as well, since a group
    // kept from root could still open what the user may not.
    const std::string asNobody = "setpriv --reuid=65534 --regid=65534 --clear-groups " + Quote(folder + "/qel-wm");
    int status = -1;
    RunCommand(asNobody + " >/dev/null 2>&1", &status);
    return status == 2 ? asNobody : "";  // 2: its usage; else no setpriv, or no way in
}

}  // namespace

// Every output that cannot be written is refused on every job with its path
// and the reason, exit 2 and nothing changed: those checked before any work,
// and a file system that is full, fills up or has no inode left.
TEST(Driver, AnOutputThatCannotBeWrittenIsRefusedWithItsPathAndTheReason)
{
    // Under /tmp, traversable: the permission rows run as another user, who
    // cannot enter a home folder that $TMPDIR may lie in.
    TempDir dir("/tmp");
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    const std::string wav = dir / "in.wav", mp3 = dir / "in.mp3", raw16 = dir / "in16.raw", raw24 = dir / "in24.raw";
    Sox("-n -r 44100 -c 2 -b 16 " + Quote(wav) + " synth 25 pinknoise vol 0.3");
    Sox("-n -t raw -e signed -r 44100 -c 2 -b 16 " + Quote(raw16) + " synth 25 pinknoise vol 0.3");
    Sox("-n -t raw -e signed -r 48000 -c 1 -b 24 " + Quote(raw24) + " synth 10 pinknoise vol 0.3");
    int status = -1;
    RunCommand("lame --quiet -b 128 " + Quote(wav) + " " + Quote(mp3), &status);
    ASSERT_EQ(status, 0);
    // The umask may have taken the read bit for others away. The tool run as "nobody" must be able
    // to read its input, or it would fail for the wrong reason.
    for (const std::string& input : {wav, mp3, raw16, raw24}) ASSERT_EQ(chmod(input.c_str(), 0644), 0);
    const std::string asAUser = ToolAsAUser(dir / "tool");

    struct Job {
        const char* name;
        std::string arguments;  // the embed's arguments before OUTPUT
        const char* extension;
    };
    const std::string payload = "--payload " + kPayload + " ";
    const Job jobs[] = {
        {"WAV", payload + Quote(wav), ".wav"},
        {"MP3", "--mp3 " + payload + Quote(mp3), ".mp3"},
        {"16-bit raw", "--raw --rate 44100 --channels 2 --bits 16 " + payload + Quote(raw16), ".raw"},
        {"24-bit raw", "--raw --rate 48000 --channels 1 --bits 24 " + payload + Quote(raw24), ".raw"},
    };

    struct Case {
        const char* name;
        // A tmpfs the case mounts on <folder>/mount: its size and other options.
        const char* mountSize;
        const char* mountOptions;
        // Makes what the case needs in `folder` and returns the output path
        // for the file name `name`.
        std::function<std::string(const std::string& folder, const std::string& name)> output;
        bool asAUser;
        std::vector<std::string> says;  // fragments of the message ("{}": the output path)
    };
    const auto inMount = [](const std::string& folder, const std::string& name) { return folder + "/mount/" + name; };
    const auto inLocked = [](const std::string& folder, const std::string& name) {
        std::filesystem::create_directory(folder + "/locked");
        // Done after the folder is made. 0555 still lets users list and enter it, so writing is
        // the one thing denied.
        chmod((folder + "/locked").c_str(), 0555);
        return folder + "/locked/" + name;
    };
    // The sizes matter: 256k is 262,144 bytes, less than even the MP3 input of about 400,000 (25 s
    // at 128 kbit/s), so a copy of such a size runs out of room part-way. With nr_inodes=1 the
    // root folder of the tmpfs takes the single inode, and no file can be made although there is
    // space.
    const Case cases[] = {
        {"an empty path",
         nullptr,
         nullptr,
         [](const std::string&, const std::string&) { return std::string(); },
         false,
         {"the output path is empty, not a file name"}},
        {"a new name ending in /",
         nullptr,
         nullptr,
         [](const std::string& folder, const std::string&) { return folder + "/out/"; },
         false,
         {"the output {} ends in \"/\", not a file name"}},
        {"a folder's name ending in /",
         nullptr,
         nullptr,
         [](const std::string& folder, const std::string&) {
             std::filesystem::create_directory(folder + "/sub");
             return folder + "/sub/";
         },
         false,
         {"the output {} ends in \"/\", not a file name"}},
        {"under a missing folder",
         nullptr,
         nullptr,
         [](const std::string& folder, const std::string& name) { return folder + "/missing/" + name; },
         false,
         {"the output {} is in ", "/missing, no such folder"}},
        {"under a regular file",
         nullptr,
         nullptr,
         [](const std::string& folder, const std::string& name) {
             plenk::test::WriteFile(folder + "/file", "kept");
             return folder + "/file/" + name;
         },
         false,
         {"the output {} is in ", "/file, which is not a folder"}},
        {"in a folder without write permission",
         nullptr,
         nullptr,
         inLocked,
         true,
         {"the output {} is in ", "/locked, which is not writable"}},
        {"on a read-only mount",
         "64k",
         "ro",
         inMount,
         false,
         {"the output {} is in ", "/mount, on a read-only file system"}},
        {"a file system that fills up",
         "256k",
         nullptr,
         inMount,
         false,
         {"cannot write the output {}: no space left on the device, the file system of ", "/mount has ",
          "fewer than the copy needs"}},
        {"a full file system",
         "4k",
         nullptr,
         [](const std::string& folder, const std::string& name) {
             // Asks for 65,536 bytes where 4,096 fit. head fails once the space is gone, its
             // complaint is thrown away, and the partial file stays, which leaves the 0 bytes free
             // that the message must name.
             RunCommand("head -c 65536 /dev/zero > " + Quote(folder + "/mount/fill") + " 2>/dev/null");
             return folder + "/mount/" + name;
         },
         false,
         {"cannot write the output {}: no space left on the device, the file system of ", "/mount has 0 bytes free"}},
        {"a file system without free inodes",
         "256k",
         "nr_inodes=1",
         inMount,
         false,
         {"cannot write the output {}: no free inodes on the file system of ", "/mount;"}},
    };
    for (const Job& job : jobs) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(job.name) + ", " + c.name);
            // Job index, then case index, from case-0-0 to case-3-9: 40 pairs, none of which sees
            // what another left.
            const std::string folder = dir / ("case-" + std::to_string(&job - jobs) + "-" + std::to_string(&c - cases));
            std::filesystem::create_directory(folder);
            chmod(folder.c_str(), 0755);
            std::unique_ptr<plenk::test::SmallFileSystem> mount;
            if (c.mountSize) {
                std::filesystem::create_directory(folder + "/mount");
                // The folder has to exist before something is mounted on it, and the mount has to
                // stand before c.output runs, since the full file system is filled through it. The
                // pointer holds it until the round ends.
                mount = std::make_unique<plenk::test::SmallFileSystem>(folder + "/mount", c.mountSize,
                                                                       c.mountOptions ? c.mountOptions : "");
            }
            const std::string tool = c.asAUser ? asAUser : kTool;
            // An empty tool means that ToolAsAUser found no way to run as another user.
            if ((mount && !mount->mounted) || tool.empty()) {
                std::printf("[  SKIPPED ] %s, %s: cannot be made here\n", job.name, c.name);
                continue;
            }
            const std::string out = c.output(folder, std::string("out") + job.extension);
            // The case's folder and the output's own, where there is one.
            const std::string outFolder = out.substr(0, out.find_last_of('/'));
            // For an empty path outFolder is empty too, and under a missing folder or a regular
            // file it names no directory; there is then nothing to list. For "/sub/" the cut at
            // the last slash gives the existing folder "sub".
            const bool inAFolder = outFolder != folder && std::filesystem::is_directory(outFolder);
            // Both listings are taken after c.output, so what the case itself made, such as "fill"
            // or "locked", is in them and does not count as a change.
            const std::vector<std::string> entries = Entries(folder);
            const std::vector<std::string> outEntries = inAFolder ? Entries(outFolder) : entries;

            const std::string message =
                RunCommand(tool + " embed " + job.arguments + " " + Quote(out) + " 2>&1", &status);
            EXPECT_EQ(status, 2) << message;
            // Taken by value, because each job puts its own output path in place of {} and the
            // table serves all four jobs. Texts that vary, such as the number of free bytes, fall
            // between two fragments.
            for (std::string fragment : c.says) {
                if (const auto at = fragment.find("{}"); at != std::string::npos) fragment.replace(at, 2, out);
                EXPECT_NE(message.find(fragment), std::string::npos) << "says \"" << fragment << "\": " << message;
            }
            EXPECT_NE(message.find("nothing was written"), std::string::npos) << message;
            EXPECT_EQ(Entries(folder), entries) << "nothing changed beside it";
            if (inAFolder) {
                // The listing of the case's folder shows "mount" or "locked" as one name, so a
                // temporary file left inside is seen here and not there.
                EXPECT_EQ(Entries(outFolder), outEntries) << "nothing left in the output's folder";
            }
        }
    }
}
