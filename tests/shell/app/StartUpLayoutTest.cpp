// A start whose home folder's layout cannot be made whole runs on and says why.
#include "core/settings/Folders.h"
#include "shell/app/CPlenkAgentDlg.h"
#include "tests/shell/app/HttpLoginPage.h"
#include "tests/shell/app/SessionWindowTest.h"
#include "tests/support/KilledWriteLeftover.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace plenk;
using namespace plenk::test;

namespace {

class StartUpLayoutTest : public SessionWindowTest<HttpLoginPage> {};

// A file of the user's where the log folder belongs: the settings folder is
// cleaned all the same, the program starts, and the user is told, in a box
// and on standard error, that the log cannot be written and why.
TEST_F(StartUpLayoutTest, ALogFolderThatCannotBeMadeIsSaidAndTheProgramRunsOn)
{
    const std::string logs = m_home / "data/logs";
    std::filesystem::remove_all(logs);
    WriteFile(logs, "the user's file");
    const std::string leftover = PlantKilledWriteLeftover(SettingsFilePath(m_home.path()), "<config/>");

    testing::internal::CaptureStderr();
    CreateWindow();
    const std::string errors = testing::internal::GetCapturedStderr();
    const std::string said = "The log cannot be written: cannot make the folder " + logs + ": Not a directory";
    EXPECT_NE(errors.find("PLENK Manager: " + said + "\n"), std::string::npos) << errors;
    EXPECT_NE(access(leftover.c_str(), F_OK), 0) << "the settings folder is cleaned all the same";
    const auto told = [&] {
        const std::vector<std::string>& texts = m_user->Texts();
        return std::count(texts.begin(), texts.end(), said) == 1;
    };
    EXPECT_TRUE(QTest::qWaitFor(told, kHangGuardMs));
    EXPECT_FALSE(m_window->IsEnded());
    EXPECT_EQ(ReadFile(logs), "the user's file");
}

}  // namespace
