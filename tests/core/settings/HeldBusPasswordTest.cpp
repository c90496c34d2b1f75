// A session bus that answers the greeting and then holds every later
// connection (a bus daemon stopped just after it answered): the keyring cannot
// be asked for the rest of the run. A password the load could not have is
// then not asked again at each need, and the log says so once, by key,
// rather than promising a read that never comes.
#include "tests/support/KeyringBusDaemon.h"
#include "tests/support/ServerProcess.h"
#include "tests/support/SilentSessionBus.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <string>

using namespace plenk::test;

namespace {

std::size_t Count(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

}  // namespace

TEST(HeldBusPassword, AnUnreadPasswordIsNotAskedAgainAndTheLogSaysSoOnce)
{
    TempDir busDir, home;
    const KeyringBusDaemon daemon(busDir.path());
    ASSERT_TRUE(daemon.Ready()) << daemon.Said();
    RunCommand("'" PLENK_BINARY_DIR "/bin/plenk-settings' --home '" + home.path() + "' --service 127.0.0.1:9");
    const SilentSessionBus bus(daemon.SocketPath());
    ASSERT_TRUE(bus.Listening());

    int status = -1;
    const std::string said =
        RunCommand("env -u XDG_RUNTIME_DIR DBUS_SESSION_BUS_ADDRESS='" + bus.Address() +
                       "' '" PLENK_BINARY_DIR "/tests/read_again_at_held_bus' '" + home.path() + "' 2>&1",
                   &status);
    EXPECT_EQ(status, 0) << said;
    EXPECT_EQ(bus.Answered(), 1) << "the greeting was answered";
    EXPECT_GE(bus.Held(), 1) << "the keyring's connection was held";
    EXPECT_NE(said.find("unread 1 held 1"), std::string::npos) << said;
    EXPECT_NE(said.find("ask 0 reads 0\nask 1 reads 0\nask 2 reads 0\n"), std::string::npos) << said;

    const std::string logs = HomeLogs(home.path());
    EXPECT_NE(logs.find("//proxy_pwd could not be read: the session bus did not answer"), std::string::npos) << logs;
    EXPECT_EQ(Count(logs, "//proxy_pwd is not read in this run: the session bus took the keyring's connection"), 1u)
        << logs;
    EXPECT_EQ(logs.find("it is asked for again when it is next needed"), std::string::npos) << logs;
}
