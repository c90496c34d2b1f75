// A start-up that cannot find its home folder says so and ends, touching no file.
#include "core/settings/SettingsFile.h"
#include "shell/app/CPlenkAgentDlg.h"
#include "tests/shell/app/HttpLoginPage.h"
#include "tests/shell/app/SessionWindowTest.h"

#include <cstdlib>
#include <gtest/gtest.h>

using namespace plenk;
using namespace plenk::test;

namespace {

// Creates the main window with PLENK_HOME naming a folder that was never made, and checks that
// creation fails, the window counts as ended, no settings exist, and the reason reaches both the
// message sink and the log.
class StartUpWithoutHomeTest : public SessionWindowTest<HttpLoginPage> {};

TEST_F(StartUpWithoutHomeTest, SaysSoAndEndsWithoutASession)
{
    std::vector<std::string> messages;
    SetSettingsMessageSink([&](const std::string& text) { messages.push_back(text); });
    setenv("PLENK_HOME", (m_home / "missing").c_str(), 1);

    m_window = std::make_unique<CPlenkAgentDlg>(m_clock, m_login, m_configuration);
    EXPECT_FALSE(m_window->Create());
    EXPECT_TRUE(m_window->IsEnded());
    EXPECT_EQ(m_window->Settings(), nullptr);
    EXPECT_EQ(messages, std::vector<std::string>{"Cannot find PLENK Manager Home directory"});
    EXPECT_TRUE(m_log.contains("PLENK Manager: OnInitDialog: No home folder; ending"));
    // The sink holds a reference to the local messages, so it goes before they do.
    SetSettingsMessageSink({});
}

}  // namespace
