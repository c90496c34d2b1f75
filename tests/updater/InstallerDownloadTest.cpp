// The full installer: verified https only, the announced length, a private
// folder, and with a pinned key a detached Ed25519 signature made by openssl.
#include "platform/crypto/Ed25519.h"
#include "tests/updater/UpdateServer.h"
#include "updater/logic/InstallerDownload.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

using namespace plenk;
using namespace plenk::test;
namespace fs = std::filesystem;

namespace {

// Each test gets a server with a random installer of 3 MiB and a private folder for the download.
// The target lies in that folder, so an empty folder after a refusal shows that temporary files
// are gone as well.
class InstallerDownloadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_server.running());
        m_folder = MakePrivateInstallerFolder();
        // An empty folder name would make the target /InstallPlenkApp. A fatal failure in SetUp
        // keeps the test body from running.
        ASSERT_FALSE(m_folder.empty());
        m_target = m_folder + "/InstallPlenkApp";
        WriteRandomFile(m_server.InstallerPath(), 3 << 20);
    }
    void TearDown() override { fs::remove_all(m_folder); }

    // An Ed25519 key pair made by openssl in `dir` (key.pem, pub.pem), and the
    // signature of the served installer under it.
    void SignInstaller(const std::string& dir)
    {
        // The commands are joined by &&, so 0 means that all of them worked. Every call makes a
        // new key pair over the old one in `dir`; a public key read before it no longer fits the
        // new signature.
        int status = -1;
        RunCommand("cd '" + dir +
                       "' && openssl genpkey -algorithm ed25519 -out key.pem && "
                       "openssl pkey -in key.pem -pubout -out pub.pem && "
                       "openssl pkeyutl -sign -rawin -inkey key.pem -in '" +
                       m_server.InstallerPath() + "' -out '" + m_server.InstallerPath() + ".sig'",
                   &status);
        ASSERT_EQ(status, 0);
    }

    UpdateServer m_server;
    UpdaterHome m_home;
    std::string m_folder;
    std::string m_target;
};

}  // namespace

TEST_F(InstallerDownloadTest, OverHttpsItArrivesWholeAndReplacesAnEarlierCopy)
{
    struct stat folder {};
    ASSERT_EQ(stat(m_folder.c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);

    UpdateConnection connection = m_server.Connection(m_home.path(), "https");
    // The second round finds the first round's file at the target and has to replace it.
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(DownloadInstaller(connection, m_target, "")) << "round " << round;
        EXPECT_EQ(fs::file_size(m_target), fs::file_size(m_server.InstallerPath()));
        EXPECT_EQ(Md5sum(m_target), Md5sum(m_server.InstallerPath()));
    }
    EXPECT_EQ(fs::status(m_target).permissions() & fs::perms::all, fs::perms::owner_all);
    // HTTP follows the name directly, so a request for the .sig file would not count. Two is one
    // complete answer for each round.
    EXPECT_EQ(m_server.CountRequests("GET /PLENK.WebApp.Public/App/InstallPlenkApp HTTP/1.1\" 200"), 2);
}

TEST_F(InstallerDownloadTest, RefusedOverHttpOrIntoASharedFolder)
{
    // The refusal also removes what stood at the target, so an older installer cannot be mistaken
    // for the one asked for.
    WriteFile(m_target, "an earlier installer");
    EXPECT_FALSE(DownloadInstaller(m_server.Connection(m_home.path(), "http"), m_target, ""));
    EXPECT_FALSE(fs::exists(m_target));

    TempDir shared;
    // Mode 0755: others may read and enter the folder but not write to it, and that is already
    // enough for a refusal.
    fs::permissions(shared.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                       fs::perms::others_read | fs::perms::others_exec);
    EXPECT_FALSE(DownloadInstaller(m_server.Connection(m_home.path(), "https"), shared / "InstallPlenkApp", ""));
    EXPECT_FALSE(fs::exists(shared / "InstallPlenkApp"));
    // Both refusals come before the installer is requested at all.
    EXPECT_EQ(m_server.CountRequests("InstallPlenkApp"), 0);
}

TEST_F(InstallerDownloadTest, WithAPinnedKeyTheSignatureMustVerify)
{
    TempDir keys;
    SignInstaller(keys.path());
    const std::string publicKey = ReadFile(keys / "pub.pem");
    UpdateConnection connection = m_server.Connection(m_home.path(), "https");
    ASSERT_TRUE(DownloadInstaller(connection, m_target, publicKey));
    EXPECT_EQ(Md5sum(m_target), Md5sum(m_server.InstallerPath()));

    // The build's form of the key: the Base64 line of the PEM alone.
    std::string line = publicKey.substr(publicKey.find('\n') + 1);
    // An Ed25519 public key in this form is 44 bytes, so 60 Base64 characters: it fits on one PEM
    // line, and the cut at the line end keeps all of it.
    line = line.substr(0, line.find('\n'));
    ASSERT_TRUE(DownloadInstaller(connection, m_target, line));

    // Another key, a changed byte, no signature at all: nothing is left to run.
    TempDir otherKeys;
    RunCommand("cd '" + otherKeys.path() +
               "' && openssl genpkey -algorithm ed25519 -out key.pem && openssl pkey -in key.pem -pubout -out pub.pem");
    // The target still holds the verified installer of the download above; the failed one takes
    // that away too.
    EXPECT_FALSE(DownloadInstaller(connection, m_target, ReadFile(otherKeys / "pub.pem")));
    EXPECT_FALSE(fs::exists(m_target));

    std::string bytes = ReadFile(m_server.InstallerPath());
    // Flips one bit in the middle. The length stays the same, so only the signature can tell the
    // difference.
    bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x01);
    WriteFile(m_server.InstallerPath(), bytes);
    EXPECT_FALSE(DownloadInstaller(connection, m_target, publicKey));
    EXPECT_FALSE(fs::exists(m_target));

    // Signs the changed bytes with a new pair, hence the key is read again. The download that
    // succeeds shows that the missing .sig alone causes the next refusal, and leaves a file at the
    // target for it to remove.
    SignInstaller(keys.path());
    ASSERT_TRUE(DownloadInstaller(connection, m_target, ReadFile(keys / "pub.pem")));
    fs::remove(m_server.InstallerPath() + ".sig");
    EXPECT_FALSE(DownloadInstaller(connection, m_target, ReadFile(keys / "pub.pem")));
    EXPECT_FALSE(fs::exists(m_target));
    EXPECT_TRUE(fs::is_empty(m_folder)) << "no temporary file stays behind";
}

TEST_F(InstallerDownloadTest, AnAnnouncedLengthAboveTheFreeSpaceIsRefusedBeforeAnyByte)
{
    // A private folder on a small disk of its own.
    TempDir dir;
    const std::string small = dir / "small";
    fs::create_directories(small);
    // Mounting needs rights that a test run may not have; the test is then skipped, not failed.
    if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=32m,mode=0700") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here";
    const UpdateLog log(dir / "update.log");
    const UpdateConnection connection = m_server.Connection(m_home.path(), "https");
    // Free are 33554432 bytes, less 16777216 kept free leaves 16777216. 20 << 20 is 20971520 and
    // above that, 3 << 20 is 3145728 and below. The refused size goes first, while the disk is
    // still empty, so the log names its full free space.
    struct Case {
        long long served;
        bool arrives;
    };
    // 32 MiB free less the margin kept free: 3 MiB fits, 20 MiB does not.
    for (const Case c : {Case{20 << 20, false}, Case{3 << 20, true}}) {
        SCOPED_TRACE(c.served);
        WriteRandomFile(m_server.InstallerPath(), c.served);
        EXPECT_EQ(DownloadInstaller(connection, small + "/InstallPlenkApp", "", log), c.arrives);
        EXPECT_EQ(fs::exists(small + "/InstallPlenkApp"), c.arrives);
        if (!c.arrives) {
            EXPECT_TRUE(fs::is_empty(small)) << "not even a temporary file";
        }
    }
    // A mount point in use cannot be deleted, so the disk goes before the folder around it.
    umount(small.c_str());
    // The whole log is compared: the download that arrives adds no line.
    EXPECT_EQ(ReadFile(dir / "update.log"),
              "PLENK Updater App: Not downloaded: InstallPlenkApp (its listed size is above the free space (33554432 "
              "bytes) less 16777216 bytes kept free)\n");
}

TEST(Ed25519Test, AnyKeyOrSignatureThatDoesNotFitIsFalse)
{
    TempDir dir;
    WriteFile(dir / "one", "x");
    int status = -1;
    RunCommand("cd '" + dir.path() +
                   "' && openssl genpkey -algorithm ed25519 -out key.pem && openssl pkey -in key.pem -pubout -out "
                   "pub.pem && openssl pkeyutl -sign -rawin -inkey key.pem -in one -out one.sig && "
                   "openssl genpkey -algorithm ec -pkeyopt ec_paramgen_curve:prime256v1 -out ec.pem && "
                   "openssl pkey -in ec.pem -pubout -out ecpub.pem",
               &status);
    ASSERT_EQ(status, 0);
    const std::string signature = ReadFile(dir / "one.sig");
    const std::string key = ReadFile(dir / "pub.pem");
    // Shows that the signature, key and file fit together, so each false below comes from the one
    // argument that was changed.
    EXPECT_TRUE(platform::VerifyEd25519FileSignature(dir / "one", signature, key));
    // A well-formed public key, but of another algorithm.
    EXPECT_FALSE(platform::VerifyEd25519FileSignature(dir / "one", signature, ReadFile(dir / "ecpub.pem")));
    // Leaves 63 of the 64 bytes an Ed25519 signature has.
    EXPECT_FALSE(platform::VerifyEd25519FileSignature(dir / "one", signature.substr(1), key));
    EXPECT_FALSE(platform::VerifyEd25519FileSignature(dir / "one", signature, "not a key"));
    EXPECT_FALSE(platform::VerifyEd25519FileSignature(dir / "missing", signature, key));
}

// An installer or its signature that drips: the rate floor (its window
// shortened here) ends the download, the cause goes to the log, and nothing
// is left.
TEST_F(InstallerDownloadTest, ADrippingServerIsEndedByTheRateFloorWithItsCause)
{
    TempDir keys;
    SignInstaller(keys.path());
    // Replaces the real signature; SignInstaller was needed only for the public key. Four seconds
    // for 1000 bytes means 250 bytes/s, so the 4000 bytes of the installer would take 16 seconds
    // at that rate. Both are far below the floor of 1024 bytes/s and outlast its window of one
    // second.
    WriteFile(m_server.InstallerPath() + ".sig", std::string(1000, 'x'));  // four seconds at the drip's rate
    WriteRandomFile(m_server.InstallerPath(), 4000);
    const struct {
        const char* what;
        std::string key;
        const char* file;
    } cases[] = {
        {"the installer", "", "InstallPlenkApp"},
        {"its signature", ReadFile(keys / "pub.pem"), "InstallPlenkApp.sig"},
    };
    UpdateConnection connection = m_server.Connection(m_home.path(), "https");
    connection.agentText = "dripping";
    connection.rateFloor = {1024, std::chrono::milliseconds(1000)};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const UpdateLog log(dir / "update.log");
        EXPECT_FALSE(DownloadInstaller(connection, m_target, c.key, log));
        EXPECT_TRUE(fs::is_empty(m_folder)) << "not even a temporary file";
        const std::string logged = ReadFile(dir / "update.log");
        // rfind with position 0 tests only the start of the log. The expected text stops at the
        // bracket, since what follows may differ from run to run.
        EXPECT_EQ(logged.rfind(std::string("PLENK Updater App: Not downloaded: ") + c.file +
                                   " (the transfer stayed below 1024 bytes/s over 1000 ms (",
                               0),
                  0u)
            << logged;
    }
    // The one request is from the first case. In the second the signature is fetched first and
    // fails, so the installer is not asked for.
    EXPECT_EQ(m_server.CountRequests("InstallPlenkApp HTTP"), 1) << "after a failed signature, no installer";
}
