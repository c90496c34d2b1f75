// The mode comes from the arguments alone, the token from the environment alone.
#include "updater/logic/UpdaterArguments.h"

#include <gtest/gtest.h>

using namespace plenk;

TEST(UpdaterArgumentsTest, TheSwitchChoosesTheModeAndTheTokenComesFromTheEnvironment)
{
    struct Case {
        std::vector<std::string> arguments;
        const char* environment;
        UpdaterRunMode mode;
        std::string token;
    };
    // The switch counts only as a whole argument in lower case: a path that merely contains "-ag"
    // and the spelling "-AG" both give None. The token is handed on in automatic mode alone, so
    // "-mu" yields an empty one although the variable is set. A null environment means that the
    // variable is missing.
    const Case cases[] = {
        {{}, "T-1", UpdaterRunMode::None, ""},
        {{"-ag"}, "T-1", UpdaterRunMode::Automatic, "T-1"},
        {{"-ag", "ON-THE-LINE"}, nullptr, UpdaterRunMode::Automatic, ""},  // a token on the line is not taken
        {{"-mu"}, "T-1", UpdaterRunMode::Installer, ""},
        {{"-mu", "-ag"}, "T-1", UpdaterRunMode::Automatic, "T-1"},  // "-ag" is looked for first
        {{"/opt/x -ag/PLENKAPPUpdate"}, "T-1", UpdaterRunMode::None, ""},
        {{"-AG"}, "T-1", UpdaterRunMode::None, ""},
    };
    for (const Case& c : cases) {
        const UpdaterArguments parsed = ParseUpdaterArguments(c.arguments, c.environment);
        EXPECT_EQ(parsed.mode, c.mode) << testing::PrintToString(c.arguments);
        EXPECT_EQ(parsed.agentToken, c.token) << testing::PrintToString(c.arguments);
    }
}

// TakeUpdaterArguments reads the real environment itself and must remove the variable after
// copying its value, because child processes inherit whatever is still there.
TEST(UpdaterArgumentsTest, TheTokenLeavesTheEnvironmentSoNothingStartedInheritsIt)
{
    setenv("PLENK_AGENT_TOKEN", "SECRET-TOKEN", 1);
    char program[] = "/opt/plenk/PLENKAPPUpdate";
    char ag[] = "-ag";
    // Laid out as main receives it: the count of 2 includes the program name, and a null pointer
    // ends the array.
    char* argv[] = {program, ag, nullptr};
    const UpdaterArguments parsed = TakeUpdaterArguments(2, argv);
    EXPECT_EQ(parsed.mode, UpdaterRunMode::Automatic);
    EXPECT_EQ(parsed.agentToken, "SECRET-TOKEN");
    EXPECT_EQ(getenv("PLENK_AGENT_TOKEN"), nullptr);
}
