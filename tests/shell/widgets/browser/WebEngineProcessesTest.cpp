/*
 * Checks which environment variables PrepareWebEngineProcesses leaves behind for a table of
 * starting environments. Each case sets or clears the variables, makes the call and compares the
 * results. The variables belong to the whole process, so their values are saved first and put back
 * at the end.
 */
#include "shell/widgets/browser/WebEngineProcesses.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

using namespace plenk;

namespace {

const std::vector<std::string> kVariables = {"QTWEBENGINE_DISABLE_SANDBOX", "QTWEBENGINE_CHROMIUM_FLAGS",
                                             "QT_XCB_GL_INTEGRATION", "QT_QUICK_BACKEND"};

std::optional<std::string> Get(const std::string& name)
{
    const char* value = std::getenv(name.c_str());
    return value ? std::optional<std::string>(value) : std::nullopt;
}

void Put(const std::string& name, const std::optional<std::string>& value)
{
    // No value removes the variable, while an empty string leaves it set but empty; the "sandbox
    // variable empty" case needs that difference.
    if (value)
        setenv(name.c_str(), value->c_str(), 1);
    else
        unsetenv(name.c_str());
}

}  // namespace

// The engine aborts on --no-zygote while its sandbox is on: the flag is added
// only where the environment turned the sandbox off, and never twice.
TEST(WebEngineProcessesTest, PagesDrawnInSoftwareAndNoPreForkedHelpersOnlyWithoutTheSandbox)
{
    std::vector<std::optional<std::string>> saved;
    for (const auto& name : kVariables) saved.push_back(Get(name));
    struct Case {
        const char* name;
        std::optional<std::string> sandboxOff, flags, glIntegration;
        std::optional<std::string> flagsAfter, glIntegrationAfter;
    };
    // Columns follow Case: three values before the call, then two after it. "sandbox turned off"
    // starts with "1" and no flags and must end with "--no-zygote"; an empty sandbox variable must
    // add no flag.
    const std::vector<Case> cases = {
        {"sandbox on", std::nullopt, std::nullopt, std::nullopt, std::nullopt, "none"},
        {"sandbox on, flags of the user's", std::nullopt, "--lang=de", std::nullopt, "--lang=de", "none"},
        {"sandbox turned off", "1", std::nullopt, std::nullopt, "--no-zygote", "none"},
        {"sandbox turned off, flags of the user's", "1", "--lang=de", std::nullopt, "--lang=de --no-zygote", "none"},
        {"flag already given", "1", "--no-zygote", std::nullopt, "--no-zygote", "none"},
        {"sandbox variable empty", "", std::nullopt, std::nullopt, std::nullopt, "none"},
        {"GL chosen by the environment", std::nullopt, std::nullopt, "glx", std::nullopt, "glx"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Put("QTWEBENGINE_DISABLE_SANDBOX", c.sandboxOff);
        Put("QTWEBENGINE_CHROMIUM_FLAGS", c.flags);
        Put("QT_XCB_GL_INTEGRATION", c.glIntegration);
        // Cleared for every case, so "software" cannot be left over from the case before.
        Put("QT_QUICK_BACKEND", std::nullopt);
        PrepareWebEngineProcesses();
        EXPECT_EQ(Get("QTWEBENGINE_CHROMIUM_FLAGS"), c.flagsAfter);
        EXPECT_EQ(Get("QT_XCB_GL_INTEGRATION"), c.glIntegrationAfter);
        EXPECT_EQ(Get("QT_QUICK_BACKEND"), "software");
    }
    // Reached even after a failed comparison, since EXPECT_EQ does not leave the test; saved[i]
    // belongs to kVariables[i].
    for (std::size_t i = 0; i < kVariables.size(); ++i) Put(kVariables[i], saved[i]);
}
