// Temporary files of the writers and the start-up sweep that removes them.
#include "core/settings/AgentSettings.h"
#include "core/util/Utility.h"
#include "core/util/WriterLeftovers.h"
#include "platform/fs/AtomicFile.h"
#include "platform/fs/TempFile.h"
#include "tests/support/TempDir.h"

#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace plenk;
using plenk::test::TempDir;
using plenk::test::WriteFile;
namespace fs = std::filesystem;

TEST(WriterLeftovers, TemporaryFileIsPrivateBesideItsTargetAndRecognisable)
{
    TempDir dir;
    for (const std::string& name : {std::string("song.wav"), std::string(255, 'n')}) {
        std::string temp;
        int fd = platform::CreateTempBeside(dir / name, temp);
        ASSERT_GE(fd, 0) << name.size();
        close(fd);
        EXPECT_EQ(fs::path(temp).parent_path(), fs::path(dir.path()));
        EXPECT_TRUE(platform::IsTempLeftoverName(fs::path(temp).filename())) << temp;
        struct stat st {};
        ASSERT_EQ(stat(temp.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    EXPECT_EQ(platform::RemoveTempLeftovers(dir.path()), 2);
    EXPECT_TRUE(fs::is_empty(dir.path()));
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

    EXPECT_EQ(platform::RemoveTempLeftovers(dir.path()), 3);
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

// What killed writes of one file left beside it is told by the writers' own
// name forms alone: the atomic writer's "<name>.tmp.<pid>.XXXXXX" (older:
// "<name>.tmp.XXXXXX") and the copies' hidden form. A name of any other
// shape, another file's, a link, or a writer that still runs stays.
TEST(WriterLeftovers, TheTemporaryFilesOfOneFileAreKnownByTheirNamesAndWriters)
{
    TempDir dir;
    const pid_t gone = fork();
    if (gone == 0) _exit(0);
    waitpid(gone, nullptr, 0);
    const std::string dead = std::to_string(gone), alive = std::to_string(getpid());
    const struct {
        std::string name;
        bool old;             // last written an hour ago
        bool goneWriters;     // removed by RemoveTempFilesOfGoneWriters
        bool stale;           // removed by RemoveStaleTempFiles
        bool beside = false;  // removed by RemoveTempFilesBeside
    } cases[] = {
        {"song.xml.tmp." + dead + ".AbCdE9", false, true, true},
        {"song.xml.tmp." + alive + ".AbCdE9", false, false, false},
        {"song.xml.tmp." + alive + ".XyZ123", true, false, true},
        {"song.xml.tmp.AbCdE9", true, false, true},
        {"song.xml.tmp.keep", true, false, false},
        {"song.xml.tmp." + dead + ".AbCdE", true, false, false},
        {"song.xml.tmp." + dead + ".AbC-E9", true, false, false},
        {"song.xml.tmp.-" + dead + ".AbCdE9", true, false, false},
        {"song.xml.tmp." + dead + ".AbCdE9.bak", true, false, false},
        {"other.xml.tmp." + dead + ".AbCdE9", true, false, false},
        {".song.xml.plenk-tmp.AbCdE9", true, false, false, true},
        {".song.xml.plenk-tmp.AbCdE", true, false, false},
        {".other.xml.plenk-tmp.AbCdE9", true, false, false},
    };
    for (int sweep = 0; sweep < 3; ++sweep) {
        SCOPED_TRACE(sweep);
        for (const auto& c : cases) {
            WriteFile(dir / c.name, "x");
            if (c.old) fs::last_write_time(dir / c.name, fs::file_time_type::clock::now() - std::chrono::hours(1));
        }
        WriteFile(dir / "elsewhere", "x");
        fs::create_symlink(dir / "elsewhere", dir / ("song.xml.tmp." + dead + ".L1nk00"));
        const int removed = sweep == 0   ? platform::RemoveTempFilesOfGoneWriters(dir / "song.xml")
                            : sweep == 1 ? platform::RemoveStaleTempFiles(dir / "song.xml")
                                         : platform::RemoveTempFilesBeside(dir / "song.xml");
        int expected = 0;
        for (const auto& c : cases) {
            const bool taken = sweep == 0 ? c.goneWriters : sweep == 1 ? c.stale : c.beside;
            expected += taken;
            EXPECT_EQ(fs::exists(dir / c.name), !taken) << c.name;
        }
        EXPECT_EQ(removed, expected);
        EXPECT_TRUE(fs::is_symlink(dir / ("song.xml.tmp." + dead + ".L1nk00")));
        fs::remove_all(dir.path());
        fs::create_directories(dir.path());
    }
}
