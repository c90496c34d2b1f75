// A program's end does not race the thread that made Qt's connection to the
// session bus: at a bus that answers the greeting and turns the libraries'
// connections away, the attempt gives its answer at once and its thread then
// takes a while to leave (tests/platform/secrets/end_after_attempt.cpp); the
// program ends only once that thread is gone. A sanitizer build's leak check,
// the last step of a program's end, would otherwise meet what Qt keeps of
// the thread half freed.
#include "tests/support/KeyringBusDaemon.h"
#include "tests/support/RefusingSessionBus.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <string>

using plenk::test::KeyringBusDaemon;
using plenk::test::RefusingSessionBus;
using plenk::test::RunCommand;
using plenk::test::TempDir;

TEST(QtSessionBusAttempt, TheProgramEndsOnlyOnceTheAttemptsThreadIsGone)
{
    TempDir busDir;
    const KeyringBusDaemon real(busDir.path());
    ASSERT_TRUE(real.Ready()) << real.Said();
    for (const auto turnAway : {RefusingSessionBus::TurnAway::Rejected, RefusingSessionBus::TurnAway::Closed}) {
        SCOPED_TRACE(turnAway == RefusingSessionBus::TurnAway::Rejected ? "log-in rejected" : "closed");
        const RefusingSessionBus bus(real.SocketPath(), turnAway);
        ASSERT_TRUE(bus.Listening());
        int status = -1;
        const std::string said =
            RunCommand(bus.Environment() + " '" PLENK_BINARY_DIR "/tests/end_after_attempt' 2>&1", &status);
        EXPECT_EQ(status, 0) << said;
        // The greeting answered; Qt could not connect.
        EXPECT_EQ(said, "greeting 1\nconnected 1\nattempt thread ended\n");
    }
}
