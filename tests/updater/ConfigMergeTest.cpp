// The settings merge of an update: the user's values of every merged key go
// into the delivered settings file; element texts only, saved only on a change.
#include "core/settings/SettingKeys.h"
#include "core/settings/SettingsFile.h"
#include "platform/xml/XmlFile.h"
#include "tests/support/TempDir.h"
#include "updater/logic/ConfigMerge.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace plenk;
using namespace plenk::test;

namespace {

platform::XmlFile Load(const std::string& path)
{
    platform::XmlFile file;
    EXPECT_TRUE(file.Load(path)) << path;
    return file;
}

std::string Value(const std::string& path, const std::string& key)
{
    return platform::ElementText(Load(path).SelectElement("//" + key));
}

// Changes the file: each (key, value) set, a key with the value "-" removed.
void Edit(const std::string& path, const std::vector<std::pair<std::string, std::string>>& values)
{
    platform::XmlFile file = Load(path);
    for (const auto& [key, value] : values) {
        pugi::xml_node node = file.SelectElement("//" + key);
        ASSERT_TRUE(node) << key;
        if (value == "-")
            node.parent().remove_child(node);
        else
            platform::SetElementText(node, value);
    }
    ASSERT_TRUE(file.Save(path));
}

class ConfigMergeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        WriteFile(m_installed, DefaultSettingsFileText());
        WriteFile(m_delivered, DefaultSettingsFileText());
    }
    bool Merge()
    {
        return MergeConfigFile(m_delivered, m_installed, [this](const std::string& line) { m_log.push_back(line); });
    }

    TempDir m_dir;
    std::string m_installed = m_dir / "installed.xml";
    std::string m_delivered = m_dir / "delivered.xml";
    std::vector<std::string> m_log;
};

}  // namespace

TEST_F(ConfigMergeTest, TheUsersValuesArriveTheDeliveredServiceManagerStays)
{
    std::vector<std::pair<std::string, std::string>> user;
    for (const SettingKey& key : MergeSettingKeys())
        user.emplace_back(std::string(key.name), "user " + std::string(key.name));
    user.emplace_back("decrypt_pass_phrase", "the user's phrase & <more>");
    user.emplace_back("service_manager", "0");
    user.emplace_back("polling_frequency", "Five");  // differs from the delivered only in letter case
    Edit(m_installed, user);
    Edit(m_delivered, {{"service_manager", "1"}, {"polling_frequency", "five"}, {"auto_login_password", ""}});
    const std::string installedBytes = ReadFile(m_installed);

    ASSERT_TRUE(Merge());
    ASSERT_EQ(MergeSettingKeys().size(), 124u);
    for (const SettingKey& key : MergeSettingKeys())
        if (key.name != "polling_frequency")
            EXPECT_EQ(Value(m_delivered, std::string(key.name)), "user " + std::string(key.name)) << key.name;
    EXPECT_EQ(Value(m_delivered, "polling_frequency"), "Five");
    EXPECT_EQ(Value(m_delivered, "decrypt_pass_phrase"), "the user's phrase & <more>");
    EXPECT_EQ(Value(m_delivered, "service_manager"), "1");
    EXPECT_EQ(ReadFile(m_installed), installedBytes) << "the installed file is only read";
    EXPECT_TRUE(m_log.empty());
}

TEST_F(ConfigMergeTest, EqualValuesLeaveTheDeliveredFileUnsaved)
{
    Edit(m_delivered, {{"service_manager", "1"}});  // outside the merge: no reason to save
    struct stat before {};
    ASSERT_EQ(stat(m_delivered.c_str(), &before), 0);
    const std::string bytes = ReadFile(m_delivered);
    ASSERT_TRUE(Merge());
    struct stat after {};
    ASSERT_EQ(stat(m_delivered.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "an atomic save would have made a new file";
    EXPECT_EQ(ReadFile(m_delivered), bytes);
}

TEST_F(ConfigMergeTest, MissingKeysAndBrokenFiles)
{
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> installed, delivered;
        std::string deliveredText;  // replaces the delivered file when set
        bool merged;
        const char* logged;
    };
    const Case cases[] = {
        {"installed lacks a key: it keeps the delivered value",
         {{"keep_days_log", "-"}, {"host", "user.host"}},
         {{"keep_days_log", "30"}},
         "",
         true,
         "PLENK Updater App: Key missing in the installed settings file, keeping the delivered value: keep_days_log"},
        {"delivered lacks a key",
         {{"host", "user.host"}},
         {{"run_peak_test", "-"}},
         "",
         false,
         "lacks the key: run_peak_test"},
        {"delivered is not XML", {{"host", "user.host"}}, {}, "<config><host>x</config>", false, "cannot be read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        m_log.clear();
        Edit(m_installed, c.installed);
        if (!c.deliveredText.empty())
            WriteFile(m_delivered, c.deliveredText);
        else
            Edit(m_delivered, c.delivered);
        const std::string deliveredBefore = ReadFile(m_delivered);
        EXPECT_EQ(Merge(), c.merged);
        ASSERT_EQ(m_log.size(), 1u);
        EXPECT_NE(m_log[0].find(c.logged), std::string::npos) << m_log[0];
        if (c.merged) {
            EXPECT_EQ(Value(m_delivered, "keep_days_log"), "30");
            EXPECT_EQ(Value(m_delivered, "host"), "user.host");
        } else {
            EXPECT_EQ(ReadFile(m_delivered), deliveredBefore) << "nothing saved";
        }
    }
}
