// The updater behind a proxy that asks for its password, with the password
// kept in a real keyring (the settings file holds the empty text): runs on a
// private session bus with a keyring of its own (with-keyring.sh).
#include "core/settings/SettingsFile.h"
#include "platform/secrets/SecretStore.h"
#include "tests/support/ServerProcess.h"
#include "tests/updater/UpdateServer.h"
#include "updater/logic/ServerConfig.h"
#include "updater/logic/UpdateLocations.h"

#include <cstdlib>
#include <gtest/gtest.h>

using namespace plenk;
using namespace plenk::test;

// Both requests go through a proxy that demands a password found only in the keyring. The list
// request uses the configuration directly, and the download is given the settings read from it, so
// each shows that the password was carried along.
TEST(UpdaterKeyring, TheProxyPasswordComesFromTheKeyringForTheListAndTheDownloads)
{
    ASSERT_TRUE(platform::ActiveSecretStore().HasKeyring()) << "no keyring on the session bus";
    UpdateServer server;
    ASSERT_TRUE(server.running());
    TempDir proxyDir;
    const int proxyPort = FreeLoopbackPort();
    const auto proxy = StartTinyProxy(proxyDir.path(), proxyPort, "plenk", "s3cret");
    ASSERT_TRUE(proxy->running());

    UpdaterHome home;
    // ReadServerConfig is handed no folder, so the home has to be named in the environment before
    // it is called.
    setenv("PLENK_HOME", home.path().c_str(), 1);
    ASSERT_TRUE(WriteConfigValues(home.path(), {{"protocol", "http"},
                                                {"host", "127.0.0.1"},
                                                {"port", std::to_string(server.httpPort())},
                                                {"proxy_host", "127.0.0.1"},
                                                {"proxy_port", std::to_string(proxyPort)},
                                                {"proxy_user", "plenk"},
                                                {"proxy_pwd", ""}}));
    // Stored after the settings are written, with the empty text already in the file, so the value
    // expected from Settings() below can only come from the keyring.
    ASSERT_EQ(platform::ActiveSecretStore().Write("proxy_pwd", "s3cret"), platform::SecretWrite::Done);

    UpdaterServerConfig config;
    // Any message the reader reports fails the test, even if it goes on to return true.
    ASSERT_TRUE(config.ReadServerConfig([](const std::string& text) { ADD_FAILURE() << text; }));
    EXPECT_EQ(config.Settings().proxyPwd, "s3cret");
    std::string reply;
    EXPECT_EQ(config.GetAgentUpdateDictionary("TOKEN", reply), 1);
    EXPECT_NE(reply.find("<UpdateDirectory>"), std::string::npos) << reply;

    const std::string served = server.ServeUpdateFile("5.1.0", "a.bin", 4096);
    FileFetch fetch;
    fetch.requestPath = UpdateFileRequestPath("5.1.0", "a.bin");
    fetch.localPath = home / "data/tmp/a.bin";
    // Has to equal the size served above, since the download is checked against it.
    fetch.expectedSize = 4096;
    EXPECT_TRUE(HttpGetToFile({home.path(), "TOKEN", config.Settings(), {}}, fetch));
    EXPECT_EQ(ReadFile(fetch.localPath), ReadFile(served));

    (void)platform::ActiveSecretStore().Write("proxy_pwd", "");
    // The keyring entry is emptied and the variable removed so that later tests in this process do
    // not pick them up.
    unsetenv("PLENK_HOME");
}
