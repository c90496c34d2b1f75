#include "shell/app/logic/AgentMessages.h"
#include "shell/app/logic/InstanceMutex.h"
#include "shell/app/logic/LinkVerbs.h"
#include "tests/support/TempDir.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace plenk;

TEST(LinkVerbsTest, FindsTheVerbAfterTheProgramPathWhateverItsCase)
{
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
        Mutex first;
        ASSERT_TRUE(first.TryCreate(lock));
        Mutex second;
        EXPECT_FALSE(second.TryCreate(lock));
        EXPECT_FALSE(second.IsHeld());
    }
    Mutex afterwards;
    EXPECT_TRUE(afterwards.TryCreate(lock));
    unsetenv("XDG_RUNTIME_DIR");
}
