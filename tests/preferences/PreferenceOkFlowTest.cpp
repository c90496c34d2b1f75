/*
 * Drives the dialog's OK handling without any widgets. Scripted pages and a scripted question box
 * are handed to RunOk, which validates the pages, checks the proxy password state, lets the pages
 * store their values, and asks about saving if the settings differ from the file. The tests read
 * the outcome from the recorded page calls, the recorded questions, the change flags and the
 * settings file.
 */
#include "preferences/logic/PreferenceDialogCore.h"
#include "tests/preferences/PreferenceTestHome.h"

#include <array>
#include <gtest/gtest.h>

using namespace plenk;
using plenk::test::ReadFile;

namespace {

// A page that reports what the test tells it to, and records the calls.
struct ScriptedPage final : PreferencePageContract {
    bool valid = true;
    bool changes = false;
    // Plays the user's edit: it runs inside StoreToSettings, before the page reports its result,
    // and is independent of what the page then reports.
    std::function<void()> onStore;
    // Shared by the pages so that the order of calls across them is kept; it must be set before a
    // page is used, since both recording methods dereference it.
    std::vector<std::string>* calls = nullptr;
    std::string name;
    void FillFromSettings() override {}
    bool ValidatePage() override
    {
        calls->push_back("validate " + name);
        return valid;
    }
    bool StoreToSettings() override
    {
        calls->push_back("store " + name);
        if (onStore) onStore();
        return changes;
    }
};

// Answers each question the same way and records its text. Error messages arrive through Ask too,
// so they appear in the same list as the save question.
struct ScriptedDialog final : PreferenceDialogCore {
    bool answer = true;
    std::vector<std::string> asked;
    bool Ask(const std::string& text, int, int) override
    {
        asked.push_back(text);
        return answer;
    }
};

class PreferenceOkFlow : public plenk::test::PreferenceTestHome {
protected:
    void SetUp() override
    {
        PreferenceTestHome::SetUp();
        // The home directory has to be set before LoadConfig, which reads the settings file of the
        // test home.
        m_dialog.m_strHomeDir = home();
        ASSERT_TRUE(m_dialog.LoadConfig());
        for (size_t i = 0; i < m_pages.size(); ++i) {
            m_pages[i].calls = &m_calls;
            // Pages are named by index, so a recorded call such as "store 9" identifies the tenth
            // page.
            m_pages[i].name = std::to_string(i);
            m_pointers[i] = &m_pages[i];
        }
    }
    bool Ok(ProxyPasswordState proxy = PasswordEmpty) { return m_dialog.RunOk(m_pointers, proxy); }

    ScriptedDialog m_dialog;
    std::array<ScriptedPage, kPreferencePageCount> m_pages;
    std::array<PreferencePageContract*, kPreferencePageCount> m_pointers{};
    std::vector<std::string> m_calls;
};

const char* kSaveQuestion = "The data has been changed. Do you want to save the changes?";

}  // namespace

TEST_F(PreferenceOkFlow, InvalidPageStopsAtTheFirstFailure)
{
    // Two pages are invalid, but only the call to page 0 is expected: validation ends at the first
    // failure and no later page is asked.
    m_pages[kPageDownload].valid = false;
    m_pages[kPageFiles].valid = false;
    EXPECT_FALSE(Ok());
    EXPECT_EQ(m_calls, std::vector<std::string>{"validate 0"});
}

TEST_F(PreferenceOkFlow, UnconfirmedProxyPasswordIsRefusedBeforeAnythingIsStored)
{
    EXPECT_FALSE(Ok(PasswordNotConfirmed));
    EXPECT_EQ(m_dialog.asked,
              std::vector<std::string>{"Proxy Password has not been confirmed. Please confirm before continuing."});
    // One validation for each of the ten pages; a single store call would raise the count to
    // eleven.
    EXPECT_EQ(m_calls.size(), 10u);  // validation only
}

TEST_F(PreferenceOkFlow, NoChangeEndsWithoutQuestionOrWrite)
{
    const std::string before = ReadFile(configPath());
    EXPECT_TRUE(Ok());
    EXPECT_TRUE(m_dialog.asked.empty());
    EXPECT_FALSE(m_dialog.m_bConnectionChanged);
    EXPECT_EQ(ReadFile(configPath()), before);
}

TEST_F(PreferenceOkFlow, ConnectionChangeAnsweredYesSavesAndKeepsTheFlag)
{
    m_pages[kPageConnection].changes = true;
    m_pages[kPageConnection].onStore = [this] { m_dialog.m_settings.host = "new.plenk.test"; };
    EXPECT_TRUE(Ok());
    EXPECT_EQ(m_dialog.asked, std::vector<std::string>{kSaveQuestion});
    EXPECT_TRUE(m_dialog.m_bConnectionChanged);
    // The save settles the pending data change, while the connection flag stays set to tell that
    // the connection settings changed.
    EXPECT_FALSE(m_dialog.m_bDataChanged);
    EXPECT_EQ(ConfigText("host"), "new.plenk.test");
}

TEST_F(PreferenceOkFlow, ConnectionChangeAnsweredNoWritesNothingAndClearsTheFlag)
{
    const std::string before = ReadFile(configPath());
    m_dialog.answer = false;
    m_pages[kPageConnection].changes = true;
    m_pages[kPageConnection].onStore = [this] { m_dialog.m_settings.host = "new.plenk.test"; };
    EXPECT_TRUE(Ok());
    EXPECT_FALSE(m_dialog.m_bConnectionChanged);
    // Answering No only skips the write: the edited host stays in the settings in memory, and the
    // file keeps the old one.
    EXPECT_EQ(m_dialog.m_settings.host, "new.plenk.test");
    EXPECT_EQ(ReadFile(configPath()), before);
}

TEST_F(PreferenceOkFlow, FailedSaveIsShownAndClearsTheConnectionFlag)
{
    // Removed after SetUp has loaded the file, so the load succeeds and only the save runs into
    // the missing entry.
    RemoveConfigKey("web_root");
    m_pages[kPageConnection].changes = true;
    m_pages[kPageConnection].onStore = [this] { m_dialog.m_settings.port = "8443"; };
    // A failed save still lets OK finish with true; the failure shows only in the second message
    // and the cleared flag.
    EXPECT_TRUE(Ok());
    const std::string failed =
        "Error trying to write config data.\nThe settings file " + configPath() + " has no entry web_root.";
    EXPECT_EQ(m_dialog.asked, (std::vector<std::string>{kSaveQuestion, failed}));
    EXPECT_FALSE(m_dialog.m_bConnectionChanged);
}

TEST_F(PreferenceOkFlow, OtherPageChangeDoesNotMarkTheConnection)
{
    m_pages[kPageUpload].changes = true;
    m_pages[kPageUpload].onStore = [this] { m_dialog.m_settings.run_mono_test = !m_dialog.m_settings.run_mono_test; };
    EXPECT_TRUE(Ok());
    EXPECT_EQ(m_dialog.asked, std::vector<std::string>{kSaveQuestion});
    EXPECT_FALSE(m_dialog.m_bConnectionChanged);
    // Storing carries on to the last page, whichever page reported the change.
    EXPECT_EQ(m_calls.back(), "store 9");
}

// A page that reports a change but stored the file's values again (or values
// that differ only in memory, not in the file's text) asks nothing.
TEST_F(PreferenceOkFlow, ReportedChangesThatKeepTheFilesValuesAskNothing)
{
    const std::string before = ReadFile(configPath());
    const std::string host = m_dialog.m_settings.host;
    m_pages[kPageConnection].changes = true;
    // The host is changed and put back before the page reports a change, so the report alone must
    // not lead to a question.
    m_pages[kPageConnection].onStore = [this, host] {
        m_dialog.m_settings.host = "typed.plenk.test";
        m_dialog.m_settings.host = host;
    };
    m_pages[kPageUpload].changes = true;
    m_pages[kPageUpload].onStore = [this] {
        // A loaded 1 becomes 7 and a 0 stays 0: the number may differ in memory, but it still
        // means the same yes or no.
        m_dialog.m_settings.run_mono_test = m_dialog.m_settings.run_mono_test ? 7 : 0;
    };
    EXPECT_TRUE(Ok());
    EXPECT_TRUE(m_dialog.asked.empty());
    EXPECT_FALSE(m_dialog.m_bConnectionChanged);
    EXPECT_EQ(ReadFile(configPath()), before);
}
