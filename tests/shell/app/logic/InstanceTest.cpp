/*
 * Covers the plenk: verbs and the single-instance lock. A verb is looked for loosely in a command
 * line but must match exactly when it arrives as a message. The lock file lives in a folder
 * private to the user, which PrepareRuntimeFolder picks, creates or tightens before a Mutex can be
 * taken in it. The tests steer that choice to temporary folders, through XDG_RUNTIME_DIR or an
 * explicit RuntimePlaces.
 */
#include "shell/app/logic/AgentMessages.h"
#include "shell/app/logic/InstanceMutex.h"
#include "shell/app/logic/LinkVerbs.h"
#include "tests/support/TempDir.h"

#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace plenk;

TEST(LinkVerbsTest, FindsTheVerbAfterTheProgramPathWhateverItsCase)
{
    // With both verbs in one line the download check wins, although it stands second here. A verb
    // at the very start is not counted, because that is the program path's place.
    const std::pair<const char*, LinkVerb> cases[] = {
        {"/opt/PLENKAPP plenk:plenkdownload", LinkVerb::CheckForDownloads},
        {"/opt/PLENKAPP PLENK:PLENKDOWNLOAD", LinkVerb::CheckForDownloads},
        {"/opt/PLENKAPP plenk:openpreferences/", LinkVerb::OpenPreferences},
        {"/opt/PLENKAPP plenk:openpreferences plenk:plenkdownload", LinkVerb::CheckForDownloads},
        {"plenk:plenkdownload", LinkVerb::None},  // only at the very first character
        {"/opt/PLENKAPP", LinkVerb::None},
        {"/opt/PLENKAPP plenk:other", LinkVerb::None},
    };
    for (auto [line, verb] : cases) EXPECT_EQ(FindLinkVerb(line), verb) << line;
    const char* argv[] = {"/opt/PLENKAPP", "Plenk:PlenkDownload"};
    EXPECT_EQ(FindLinkVerb(JoinCommandLine(2, argv)), LinkVerb::CheckForDownloads);
}

TEST(LinkVerbsTest, TheSocketAcceptsOnlyTheTwoVerbs)
{
    // A line end is optional, but other case, or text before or after the verb, refuses the whole
    // message.
    const std::pair<const char*, LinkVerb> cases[] = {
        {"plenk:plenkdownload\n", LinkVerb::CheckForDownloads},
        {"plenk:openpreferences", LinkVerb::OpenPreferences},
        {"PLENK:PLENKDOWNLOAD\n", LinkVerb::None},
        {"plenk:plenkdownload; rm -rf ~\n", LinkVerb::None},
        {"x plenk:plenkdownload\n", LinkVerb::None},
        {"", LinkVerb::None},
    };
    for (auto [message, verb] : cases) EXPECT_EQ(LinkVerbFromMessage(message), verb) << message;
    EXPECT_EQ(LinkVerbMessage(LinkVerb::CheckForDownloads), 0x40Au);
    EXPECT_EQ(LinkVerbMessage(LinkVerb::OpenPreferences), 0x40Cu);
}

TEST(InstanceMutexTest, PerUserFolderIsPrivateAndTheLockIsExclusive)
{
    test::TempDir dir;
    setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
    mkdir((dir / "PLENKAPP").c_str(), 0755);  // left too open by someone: tightened
    std::string folder, error;
    ASSERT_TRUE(PrepareRuntimeFolder(folder, error)) << error;
    EXPECT_EQ(folder, dir / "PLENKAPP");
    struct stat st {};
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    const std::string lock = folder + "/" + kInstanceName + ".lock";
    {
        // Both mutexes belong to one process, so the lock has to exclude per object: POSIX fcntl
        // record locks alone would let the second one in.
        Mutex first;
        ASSERT_TRUE(first.TryCreate(lock));
        Mutex second;
        EXPECT_FALSE(second.TryCreate(lock));
        EXPECT_FALSE(second.IsHeld());
    }
    // The end of the scope released the first lock, so the same path can be taken again.
    Mutex afterwards;
    EXPECT_TRUE(afterwards.TryCreate(lock));
    unsetenv("XDG_RUNTIME_DIR");
}

// With no XDG_RUNTIME_DIR, a name in the shared /tmp that is not ours (made
// first by another user, a link, a file) must not keep the program from
// starting: the folder in the user's home takes over.
TEST(InstanceMutexTest, SharedNameTakenByOthersFallsBackToTheHomeFolder)
{
    test::TempDir shared, home, elsewhere;
    const RuntimePlaces places{"", shared.path(), home.path()};
    // The user's id is part of the shared name, so users get different folders: id 1000 gives
    // PLENKAPP-1000.
    const std::string taken = shared / ("PLENKAPP-" + std::to_string(getuid()));

    std::string folder, error;
    ASSERT_TRUE(PrepareRuntimeFolder(places, folder, error)) << error;
    EXPECT_EQ(folder, taken) << "the shared name while it is ours";
    // The name must be free again before the cases below can occupy it.
    ASSERT_EQ(rmdir(taken.c_str()), 0);

    struct Case {
        const char* name;
        bool (*take)(const std::string& path, const std::string& elsewhere);
    } cases[] = {
        {"link",
         [](const std::string& path, const std::string& target) { return symlink(target.c_str(), path.c_str()) == 0; }},
        {"file", [](const std::string& path, const std::string&) { return creat(path.c_str(), 0600) >= 0; }},
        {"another user's folder",
         [](const std::string& path, const std::string&) {
             // The id is tested first, so without root nothing is created and the name stays free.
             return getuid() == 0 && mkdir(path.c_str(), 0777) == 0 && chown(path.c_str(), 65534, 65534) == 0;
         }},
    };
    for (const Case& c : cases) {
        if (!c.take(taken, elsewhere.path())) {
            EXPECT_STRNE(c.name, "link");
            continue;  // only root can make a folder for another user
        }
        ASSERT_TRUE(PrepareRuntimeFolder(places, folder, error)) << c.name << ": " << error;
        EXPECT_EQ(folder, home / ".cache/PLENKAPP-runtime") << c.name;
        struct stat st {};
        // lstat does not follow links, so a link in place of the fallback folder would fail the
        // next check.
        ASSERT_EQ(lstat(folder.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_uid, getuid());
        // The wider mask also rules out the setuid, setgid and sticky bits.
        EXPECT_EQ(st.st_mode & 07777, 0700u);
        // For the link case this removes the link itself and leaves its target, which is linked to
        // again below.
        ASSERT_EQ(std::system(("rm -rf '" + taken + "'").c_str()), 0);
    }

    // No home to fall back to: a clear refusal, not "already running".
    ASSERT_EQ(symlink(elsewhere.path().c_str(), taken.c_str()), 0);
    EXPECT_FALSE(PrepareRuntimeFolder(RuntimePlaces{"", shared.path(), ""}, folder, error));
    EXPECT_NE(error.find("is not a folder"), std::string::npos) << error;
}
