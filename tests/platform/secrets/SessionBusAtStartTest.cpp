// A program whose start found the session bus silent keeps the toolkit off
// it, but a program it starts for the user gets the bus as it was found.
#include "tests/support/SilentSessionBus.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <string>

using plenk::test::ReadFile;
using plenk::test::RunCommand;
using plenk::test::SilentSessionBus;
using plenk::test::TempDir;

namespace {

const std::string kStarter = std::string(PLENK_BINARY_DIR) + "/tests/start_after_greeting";
const std::string kLister = std::string(PLENK_BINARY_DIR) + "/tests/list_environment";

}  // namespace

TEST(SessionBusAtStart, AProgramStartedAfterASilentBusGetsTheBusAsFound)
{
    const SilentSessionBus bus;
    ASSERT_TRUE(bus.Listening());
    const std::string socket = bus.Address().substr(std::string("unix:path=").size());
    const std::string runtime = socket.substr(0, socket.rfind('/'));
    struct Case {
        const char* name;
        std::string environment;  // how the program finds the bus
        std::string childGets;    // its line in the child's environment, empty for none
    };
    const Case cases[] = {
        {"named by the address", bus.Environment(), "DBUS_SESSION_BUS_ADDRESS=" + bus.Address()},
        {"at $XDG_RUNTIME_DIR/bus", "env -u DBUS_SESSION_BUS_ADDRESS XDG_RUNTIME_DIR='" + runtime + "'", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        int status = -1;
        const std::string said =
            RunCommand(c.environment + " '" + kStarter + "' '" + kLister + "' '" + dir / "environment" + "'", &status);
        EXPECT_EQ(status, 0) << said;
        EXPECT_NE(said.find("greeting 2"), std::string::npos) << "the bus was not met silent: " << said;
        const std::string environment = "\n" + ReadFile(dir / "environment");
        if (c.childGets.empty()) {
            EXPECT_EQ(environment.find("\nDBUS_SESSION_BUS_ADDRESS="), std::string::npos) << environment;
        } else {
            EXPECT_NE(environment.find("\n" + c.childGets + "\n"), std::string::npos) << environment;
        }
        EXPECT_EQ(environment.find("disabled:"), std::string::npos) << environment;
        for (const char* own : {"PLENK_SILENT_SESSION_BUS_ADDRESS", "PLENK_AS_FOUND_"})
            EXPECT_EQ(environment.find(own), std::string::npos) << environment;
    }
}
