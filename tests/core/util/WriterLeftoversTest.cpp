// Temporary files of the writers and the start-up sweep that removes them.
#include "core/settings/AgentSettings.h"
#include "core/util/Utility.h"
#include "core/util/WriterLeftovers.h"
#include "platform/fs/AtomicFile.h"
#include "platform/fs/TempFile.h"
#include "platform/fs/TempSweeps.h"
#include "tests/support/LogCapture.h"
#include "tests/support/SmallFileSystem.h"
#include "tests/support/TempDir.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace plenk;
using plenk::test::ReadFile;
using plenk::test::TempDir;
using plenk::test::WriteFile;
namespace fs = std::filesystem;

TEST(WriterLeftovers, TemporaryFileIsPrivateBesideItsTargetAndRecognisable)
{
    TempDir dir;
    for (const bool writer : {false, true}) {
        for (const std::string& name : {std::string("song.wav"), std::string(255, 'n')}) {
            std::string temp;
            int fd = writer ? platform::CreateWriterTempBeside(dir / name, temp)
                            : platform::CreateTempBeside(dir / name, temp);
            ASSERT_GE(fd, 0) << name.size();
            close(fd);
            EXPECT_EQ(fs::path(temp).parent_path(), fs::path(dir.path()));
            const std::string tempName = fs::path(temp).filename();
            EXPECT_TRUE(platform::IsTempLeftoverName(tempName)) << temp;
            EXPECT_EQ(tempName.front(), '.') << "hidden";
            EXPECT_LE(tempName.size(), 255u);
            EXPECT_EQ(platform::TempNameOf(tempName, name).writer, writer ? getpid() : 0) << temp;
            struct stat st {};
            ASSERT_EQ(stat(temp.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0600u);
        }
    }
    // The copies' files go; the writes' stay while their writer (this process) runs.
    EXPECT_EQ(platform::RemoveTempLeftovers(dir.path(), {}), 2);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

TEST(WriterLeftovers, SweepRemovesOnlyLeftoversDownToTwoFolderLevels)
{
    TempDir dir, outside;
    const std::string leftover = ".song.wav.plenk-tmp.a1B2c3";
    for (const char* folder : {"", "/release", "/release/disc", "/release/disc/deeper"}) {
        fs::create_directories(dir.path() + folder);
        WriteFile(dir.path() + folder + "/" + leftover, "x");
    }
    const char* kept[] = {"song.wav", "song.wav.plenk-tmp.a1B2c3", ".song.wav.plenk-tmp.toolong7",
                          "config.xml.tmp.a1B2c3", ".plenk-tmp.a1B2c"};
    for (const char* name : kept) WriteFile(dir / name, "keep");
    fs::create_directory(dir / ".folder.plenk-tmp.a1B2c3");
    WriteFile(outside / leftover, "not below the folder");
    fs::create_directory_symlink(outside.path(), dir / "link");

    EXPECT_EQ(platform::RemoveTempLeftovers(dir.path(), {}), 3);
    EXPECT_FALSE(fs::exists(dir / leftover));
    EXPECT_FALSE(fs::exists(dir / ("release/disc/" + leftover)));
    EXPECT_TRUE(fs::exists(dir / ("release/disc/deeper/" + leftover))) << "three levels down is not swept";
    for (const char* name : kept) EXPECT_TRUE(fs::exists(dir / name)) << name;
    EXPECT_TRUE(fs::is_directory(dir / ".folder.plenk-tmp.a1B2c3"));
    EXPECT_TRUE(fs::exists(outside / leftover)) << "links are not followed";
}

TEST(WriterLeftovers, StartUpSweepCoversTmpAndTheDownloadFolders)
{
    TempDir home, audio, video;
    AgentSettings settings;
    settings.home_folder = home.path();
    settings.audio_download_folder = audio.path();
    settings.video_download_folder = video.path();
    const std::string leftover = "/.a.wav.plenk-tmp.Zz09aA";
    for (const std::string& folder :
         {home / "data/tmp", home / "data/download/release", audio.path() + "/release", video.path()}) {
        fs::create_directories(folder);
        WriteFile(folder + leftover, "x");
    }
    EXPECT_EQ(RemoveWriterLeftovers(settings), 4);
    EXPECT_EQ(RemoveWriterLeftovers(settings), 0);
}

// A whole-file copy killed half-way leaves a temporary that the start-up
// sweep recognises, in any folder it is given as a writer's target.
TEST(WriterLeftovers, AKilledCopyLeavesATemporaryTheSweepRemoves)
{
    TempDir home, source, rules;
    const std::string big = source / "big.wav";
    WriteFile(big, "");
    ASSERT_EQ(truncate(big.c_str(), 256 << 20), 0);
    AgentSettings settings;
    settings.home_folder = home.path();

    std::string leftover;
    for (int trial = 0; trial < 10 && leftover.empty(); ++trial) {
        const std::string target = rules / ("copy" + std::to_string(trial) + ".wav");
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) _exit(CopyFileWhole(big, target) ? 0 : 1);
        // Killed as soon as its temporary shows.
        for (int polls = 0; polls < 20000 && leftover.empty(); ++polls) {
            for (const auto& entry : fs::directory_iterator(rules.path()))
                if (entry.path().extension() != ".wav") leftover = entry.path().filename();  // not a copy made whole
            if (leftover.empty()) usleep(100);
        }
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
    ASSERT_FALSE(leftover.empty()) << "no copy was caught half-way";
    EXPECT_TRUE(platform::IsTempLeftoverName(leftover)) << leftover;

    // Nothing is swept unless the home folder exists.
    settings.home_folder = home / "missing";
    EXPECT_EQ(RemoveWriterLeftovers(settings, {rules.path()}), 0);
    EXPECT_TRUE(fs::exists(rules / leftover));
    settings.home_folder = home.path();
    EXPECT_EQ(RemoveWriterLeftovers(settings), 0) << "a folder nobody names is not swept";
    EXPECT_GE(RemoveWriterLeftovers(settings, {rules.path()}), 1);
    EXPECT_FALSE(fs::exists(rules / leftover));
}

// The temporary files a sweep removed, as it tells them (each with why).
struct Told {
    std::vector<std::string> paths;
    platform::TempRemovalNotice notice()
    {
        return [this](const std::string& path, const std::string& why, int error) {
            EXPECT_EQ(error, 0) << path;
            kept()(path, why);
        };
    }
    platform::TempKeptNotice kept()
    {
        return [this](const std::string& path, const std::string& why) {
            EXPECT_FALSE(why.empty()) << path;
            paths.push_back(path);
        };
    }
};

pid_t GoneProcess()
{
    const pid_t gone = fork();
    if (gone == 0) _exit(0);
    waitpid(gone, nullptr, 0);
    return gone;
}

// What killed writes of one file left beside it is told by the writers' own
// hidden forms alone: the whole-file writes' ".<name>.plenk-tmp.<pid>.XXXXXX"
// (its writer gone, or old) and the copies' ".<name>.plenk-tmp.XXXXXX". The
// older versions' "<name>.tmp.<pid>.XXXXXX" and "<name>.tmp.XXXXXX" are names
// a user gives files too: no sweep removes one, whatever its writer, age or
// bytes, and the older forms' sweep tells each as left. A name of any other
// shape, another file's, a link, a folder, or a writer that still runs stays;
// every removal is told.
TEST(WriterLeftovers, TheTemporaryFilesOfOneFileAreKnownByTheirNamesAndWriters)
{
    TempDir dir;
    const std::string dead = std::to_string(GoneProcess()), alive = std::to_string(getpid());
    enum Sweep { kGoneWriters, kStale, kBeside, kOlderForms, kLeftovers, kSweeps };
    const struct {
        std::string name;
        bool old;                     // last written two hours ago
        std::vector<Sweep> removing;  // the sweeps that remove it
        bool olderForm = false;       // told as left by the older forms' sweep
    } cases[] = {
        {".song.xml.plenk-tmp." + dead + ".AbCdE9", false, {kGoneWriters, kStale, kLeftovers}},
        {".song.xml.plenk-tmp." + alive + ".AbCdE9", false, {}},
        {".song.xml.plenk-tmp." + alive + ".XyZ123", true, {kStale}},
        {".song.xml.plenk-tmp.AbCdE9", true, {kBeside, kLeftovers}},
        {".song.xml.plenk-tmp.AbCdE", true, {}},
        {".song.xml.plenk-tmp." + dead + ".AbC-E9", true, {}},
        {".song.xml.plenk-tmp.0" + dead + ".AbCdE9", true, {}},
        {".song.xml.plenk-tmp." + dead + ".AbCdE9.bak", true, {}},
        {".other.xml.plenk-tmp." + dead + ".AbCdE9", true, {kLeftovers}},
        {".other.xml.plenk-tmp.AbCdE9", true, {kLeftovers}},
        // The older writers' forms, fresh and old, a writer gone, running or none: a user's names too.
        {"song.xml.tmp." + dead + ".abcdef", true, {}, true},
        {"song.xml.tmp." + dead + ".AbCdEf", false, {}, true},
        {"song.xml.tmp.backup", true, {}, true},
        {"song.xml.tmp.BackUp", false, {}, true},
        {"song.xml.tmp.1.abcdef", true, {}, true},
        {"song.xml.tmp." + alive + ".AbCdEf", true, {}, true},
        {"song.xml.tmp.notes1", false, {}, true},
        // Other names of the user's.
        {"song.xml.tmp.keep", true, {}},
        {"song.xml.tmp." + dead + ".AbCdEf.bak", true, {}},
        {"other.xml.tmp." + dead + ".AbCdEf", true, {}},
        {".song.xml.swp", true, {}},
    };
    const std::string link = ".song.xml.plenk-tmp." + dead + ".L1nk00",
                      folder = ".song.xml.plenk-tmp." + dead + ".D1r000";
    const std::string olderLink = "song.xml.tmp.L1nk00", olderFolder = "song.xml.tmp.D1r000";
    for (int sweep = 0; sweep < kSweeps; ++sweep) {
        SCOPED_TRACE(sweep);
        for (const auto& c : cases) {
            WriteFile(dir / c.name, "the user's own " + c.name);
            if (c.old) fs::last_write_time(dir / c.name, fs::file_time_type::clock::now() - std::chrono::hours(2));
        }
        WriteFile(dir / "elsewhere", "x");
        fs::create_symlink(dir / "elsewhere", dir / link);
        fs::create_symlink(dir / "elsewhere", dir / olderLink);
        fs::create_directory(dir / folder);
        fs::create_directory(dir / olderFolder);
        const std::string song = dir / "song.xml";
        Told told, kept;
        int removed = 0;
        switch (Sweep(sweep)) {
            case kGoneWriters:
                removed = platform::RemoveTempFilesOfGoneWriters(song, told.notice());
                break;
            case kStale:
                removed = platform::RemoveStaleTempFiles(song, told.notice());
                break;
            case kBeside:
                removed = platform::RemoveTempFilesBeside(song, told.notice());
                break;
            case kOlderForms:
                platform::TellOlderFormTempFiles(song, kept.kept());
                break;
            default:
                removed = platform::RemoveTempLeftovers(dir.path(), told.notice());
                break;
        }
        std::vector<std::string> expected, expectedKept;
        for (const auto& c : cases) {
            const bool taken = std::find(c.removing.begin(), c.removing.end(), Sweep(sweep)) != c.removing.end();
            if (taken) expected.push_back(dir / c.name);
            if (c.olderForm && sweep == kOlderForms) expectedKept.push_back(dir / c.name);
            EXPECT_EQ(fs::exists(dir / c.name) ? ReadFile(dir / c.name) : "(gone)",
                      taken ? "(gone)" : "the user's own " + c.name);
        }
        EXPECT_EQ(removed, static_cast<int>(expected.size()));
        std::sort(expected.begin(), expected.end());
        std::sort(told.paths.begin(), told.paths.end());
        EXPECT_EQ(told.paths, expected) << "each removal is told";
        std::sort(expectedKept.begin(), expectedKept.end());
        std::sort(kept.paths.begin(), kept.paths.end());
        EXPECT_EQ(kept.paths, expectedKept) << "each file in an older form is told as left";
        for (const std::string& path : {link, olderLink}) EXPECT_TRUE(fs::is_symlink(dir / path));
        for (const std::string& path : {folder, olderFolder}) EXPECT_TRUE(fs::is_directory(dir / path));
        fs::remove_all(dir.path());
        fs::create_directories(dir.path());
    }
}

// A name too long for the writers' forms is cut so that the temporary name
// fits in 255 bytes; it is still told as a temporary file of its target (and
// of no name that begins otherwise), and swept once its writer is gone.
TEST(WriterLeftovers, ALongNameKeepsItsTemporaryFileWithinTheLimit)
{
    TempDir dir;
    const std::string target = dir / (std::string(250, 'n') + ".xml");
    const std::string other = dir / ("m" + std::string(249, 'n') + ".xml");
    std::string temp;
    const pid_t writer = fork();
    if (writer == 0) _exit(platform::CreateWriterTempBeside(target, temp) >= 0 ? 0 : 1);
    int status = 0;
    ASSERT_EQ(waitpid(writer, &status, 0), writer);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path())) names.push_back(entry.path().filename());
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0].size(), 255u);
    EXPECT_EQ(platform::TempNameOf(names[0], fs::path(target).filename().string()).writer, writer);
    EXPECT_EQ(platform::TempNameOf(names[0], fs::path(other).filename().string()).form, platform::TempForm::None);
    Told told;
    EXPECT_EQ(platform::RemoveTempFilesOfGoneWriters(other, told.notice()), 0);
    EXPECT_EQ(platform::RemoveTempFilesOfGoneWriters(target, told.notice()), 1);
    EXPECT_EQ(told.paths, std::vector<std::string>{dir / names[0]});
}

// Every removal of a file of the program's own temporary folders, and every
// one that fails, is in the log once, with the reason; a file that is not
// there is never named, even where the system refuses before it looks.
TEST(WriterLeftovers, EachRemovalOfTheProgramsOwnFilesAndEachFailureIsLoggedOnce)
{
    struct Case {
        const char* name;
        bool readOnly;
    } cases[] = {{"a folder that can be written", false}, {"a read-only folder", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string tmp = dir / "tmp";
        fs::create_directory(tmp);
        std::unique_ptr<plenk::test::SmallFileSystem> mount;
        if (c.readOnly) {
            mount = std::make_unique<plenk::test::SmallFileSystem>(tmp, "64k");
            if (!mount->mounted) {
                std::printf("%s: cannot be made here, left out\n", c.name);
                continue;
            }
        }
        const std::string killedMark = tmp + "/.song.wav.wm.plenk-tmp." + std::to_string(GoneProcess()) + ".a1B2c3";
        const std::string download = tmp + "/song.wav";
        WriteFile(killedMark, "half a mark");
        WriteFile(download, "a download");
        if (c.readOnly) {
            ASSERT_TRUE(mount->MakeReadOnly());
        }

        plenk::test::LogCapture log;
        int told = 0, failed = 0;
        EXPECT_EQ(platform::RemoveTempLeftovers(tmp,
                                                [&](const std::string& path, const std::string&, int error) {
                                                    EXPECT_EQ(path, killedMark);
                                                    ++told;
                                                    failed += error != 0;
                                                }),
                  c.readOnly ? 0 : 1);
        EXPECT_EQ(told, 1);
        EXPECT_EQ(failed, c.readOnly ? 1 : 0);

        errno = 0;
        EXPECT_FALSE(DeleteFileByName(tmp + "/song.wav.wm")) << "never made";
        EXPECT_EQ(errno, ENOENT) << "a file that is not there is not one that stays";
        DeleteFolderFiles(dir.path(), "tmp/");
        const std::string lines = log.all();
        const auto times = [&lines](const std::string& text) {
            int n = 0;
            for (auto at = lines.find(text); at != std::string::npos; at = lines.find(text, at + 1)) ++n;
            return n;
        };
        EXPECT_EQ(times(download), 1) << lines;
        EXPECT_EQ(times(c.readOnly ? "Unable to remove " + download + ": Read-only file system; it stays"
                                   : "Removed " + download),
                  1)
            << lines;
        EXPECT_EQ(fs::exists(download), c.readOnly);
        EXPECT_EQ(fs::exists(killedMark), c.readOnly);
        EXPECT_EQ(lines.find("song.wav.wm "), std::string::npos) << lines;
    }
}

// A temporary file of the program's own that cannot be removed (its folder
// read-only) is met by every sweep of a start: the temporary folder's
// clean-up, the writers' leftovers, the stale writes beside a file and the
// killed writes of a record's notes. The log says it stays once in that start.
TEST(WriterLeftovers, AFileThatCannotBeRemovedIsSaidToStayOncePerStart)
{
    TempDir home;
    const std::string tmp = home / "data/tmp";
    fs::create_directories(tmp);
    plenk::test::SmallFileSystem mount(tmp, "64k");
    if (!mount.mounted) GTEST_SKIP() << "no file system can be mounted here";
    const std::string target = tmp + "/song.wav";
    const std::string killed = tmp + "/.song.wav.plenk-tmp." + std::to_string(GoneProcess()) + ".a1B2c3";
    WriteFile(killed, "half a write");
    ASSERT_TRUE(mount.MakeReadOnly());
    AgentSettings settings;
    settings.home_folder = home.path();

    plenk::test::LogCapture log;
    const platform::TempRemovalNotice notice = LogTempRemovals("CDLGDOWNLOAD: ", "Test");
    DeleteFolderFiles(home.path(), "data/tmp/");
    RemoveWriterLeftovers(settings);
    platform::RemoveStaleTempFiles(target, notice);
    platform::RemoveTempFilesOfGoneWriters(target, notice);
    DeleteFolderFiles(home.path(), "data/tmp//");  // the same file under another spelling

    const std::string lines = log.all();
    std::size_t said = 0;
    for (auto at = lines.find("; it stays"); at != std::string::npos; at = lines.find("; it stays", at + 1)) ++said;
    EXPECT_EQ(said, 1u) << lines;
    EXPECT_NE(lines.find(killed), std::string::npos) << lines;
    EXPECT_TRUE(fs::exists(killed));
}
