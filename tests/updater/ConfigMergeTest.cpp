// The settings merge of an update: the user's values of every merged key go,
// with the delivered file, into a merged copy; element texts only.
#include "core/settings/SettingKeys.h"
#include "core/settings/SettingsFile.h"
#include "platform/xml/XmlFile.h"
#include "tests/support/TempDir.h"
#include "updater/logic/ConfigMerge.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace plenk;
using namespace plenk::test;

namespace {

// EXPECT_TRUE and not ASSERT_TRUE, which cannot return from a function with a result. After a
// failed load the caller goes on with whatever the file object holds.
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
    // The pairs are applied in order to one loaded document and saved once at the end. A key that
    // is not found ends Edit before the save, so the file keeps its old bytes; the calling test
    // itself goes on.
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

// Both files start from the same default text, so any difference between them comes from a test's
// own Edit calls. Merge() collects the lines the merge reports in m_log.
class ConfigMergeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        WriteFile(m_installed, DefaultSettingsFileText());
        WriteFile(m_delivered, DefaultSettingsFileText());
    }
    bool Merge()
    {
        return MergeConfigFile(m_delivered, m_installed, m_merged,
                               [this](const std::string& line) { m_log.push_back(line); });
    }

    // Must stay declared before the paths: members are initialized in this order, and each path is
    // built from m_dir.
    TempDir m_dir;
    std::string m_installed = m_dir / "installed.xml";
    std::string m_delivered = m_dir / "delivered.xml";
    std::string m_merged = m_dir / "merged.xml";
    std::vector<std::string> m_log;
};

}  // namespace

// Gives each key of the merge list a value that names the key, so a value that lands in the wrong
// element shows up.
TEST_F(ConfigMergeTest, TheUsersValuesArriveTheDeliveredServiceManagerStays)
{
    std::vector<std::pair<std::string, std::string>> user;
    for (const SettingKey& key : MergeSettingKeys())
        user.emplace_back(std::string(key.name), "user " + std::string(key.name));
    // Not part of the merge list, or the loop below would expect "user decrypt_pass_phrase"; it is
    // merged all the same. The & and the angle brackets need escaping in XML.
    user.emplace_back("decrypt_pass_phrase", "the user's phrase & <more>");
    user.emplace_back("service_manager", "0");
    // The loop above has already set this key to "user polling_frequency"; Edit works in order, so
    // "Five" is what stays. That is why the check of the list below leaves the key out.
    user.emplace_back("polling_frequency", "Five");  // differs from the delivered only in letter case
    Edit(m_installed, user);
    Edit(m_delivered, {{"service_manager", "1"}, {"polling_frequency", "five"}, {"auto_login_password", ""}});
    const std::string installedBytes = ReadFile(m_installed);
    const std::string deliveredBytes = ReadFile(m_delivered);

    ASSERT_TRUE(Merge());
    // Pins the size of the merge list: a key added or dropped there fails here until the number is
    // changed too.
    ASSERT_EQ(MergeSettingKeys().size(), 124u);
    for (const SettingKey& key : MergeSettingKeys())
        if (key.name != "polling_frequency") {
            EXPECT_EQ(Value(m_merged, std::string(key.name)), "user " + std::string(key.name)) << key.name;
        }
    EXPECT_EQ(Value(m_merged, "polling_frequency"), "Five");
    EXPECT_EQ(Value(m_merged, "decrypt_pass_phrase"), "the user's phrase & <more>");
    EXPECT_EQ(Value(m_merged, "service_manager"), "1");
    EXPECT_EQ(ReadFile(m_installed), installedBytes) << "the installed file is only read";
    EXPECT_EQ(ReadFile(m_delivered), deliveredBytes) << "and so is the delivered one";
    struct stat merged {};
    ASSERT_EQ(stat(m_merged.c_str(), &merged), 0);
    EXPECT_EQ(merged.st_mode & 0777, 0600u) << "the copy holds the user's secrets";
    // Neither file lacks a key, so there is nothing to report; the tests below show the lines a
    // missing key brings.
    EXPECT_TRUE(m_log.empty());
}

TEST_F(ConfigMergeTest, EqualValuesGiveTheDeliveredBytes)
{
    Edit(m_delivered, {{"service_manager", "1"}});  // outside the merge
    ASSERT_TRUE(Merge());
    // Compares whole files, so layout and untouched elements count as well as the values.
    EXPECT_EQ(ReadFile(m_merged), ReadFile(m_delivered));
}

TEST_F(ConfigMergeTest, AnOlderDeliveredFileGetsTheMissingKeyWithTheInstalledValue)
{
    Edit(m_installed, {{"decrypt_pass_phrase", "user phrase & <more>"}});
    Edit(m_delivered, {{"decrypt_pass_phrase", "-"}});
    ASSERT_TRUE(Merge());
    EXPECT_EQ(Value(m_merged, "decrypt_pass_phrase"), "user phrase & <more>");
    // Value() gives the parsed text, which hides the escaping. The raw text shows that & is stored
    // as &amp; and < as &lt;.
    const std::string text = ReadFile(m_merged);
    // After the last element, indented like it.
    EXPECT_NE(text.find("</service_manager>\n  <decrypt_pass_phrase>user phrase &amp; &lt;more&gt;</decrypt_pass_phrase>\n"),
              std::string::npos)
        << text.substr(text.size() - 300);
    // Compares the whole log: one line for the one missing key, and no other.
    EXPECT_EQ(m_log, std::vector<std::string>{"PLENK Updater App: The delivered settings file lacks the key, adding "
                                              "the installed value: decrypt_pass_phrase"});
}

TEST_F(ConfigMergeTest, MissingKeysAndBrokenFiles)
{
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> installed, delivered;
        std::string deliveredText;  // replaces the delivered file when set
        bool merged;
        // A part of the last logged line is enough, as it is looked up with find.
        const char* logged;
    };
    const Case cases[] = {
        {"installed lacks a key: it keeps the delivered value",
         {{"keep_days_log", "-"}, {"host", "user.host"}},
         {{"keep_days_log", "30"}},
         "",
         true,
         "PLENK Updater App: Key missing in the installed settings file, keeping the delivered value: keep_days_log"},
        {"delivered lacks a key: it gets the installed value",
         {{"host", "user.host"}, {"keep_days_log", "30"}},
         {{"run_peak_test", "-"}},
         "",
         true,
         "The delivered settings file lacks the key, adding the installed value: run_peak_test"},
        {"delivered is not XML", {{"host", "user.host"}}, {}, "<config><host>x</config>", false, "cannot be read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The framework ran SetUp once before the test; each case needs fresh files again. The
        // first case removes keep_days_log from the installed file, and the second sets it there,
        // which Edit would refuse for a missing element.
        SetUp();
        m_log.clear();
        Edit(m_installed, c.installed);
        if (!c.deliveredText.empty())
            WriteFile(m_delivered, c.deliveredText);
        else
            Edit(m_delivered, c.delivered);
        // Without this the copy merged by the second case would still be there when the third
        // checks that nothing was written.
        std::filesystem::remove(m_merged);
        EXPECT_EQ(Merge(), c.merged);
        // Ends the test here, as back() on an empty vector is undefined.
        ASSERT_FALSE(m_log.empty());
        EXPECT_NE(m_log.back().find(c.logged), std::string::npos) << m_log.back();
        if (c.merged) {
            // Both merged cases end at 30 by different ways: in the first only the delivered file
            // has the key, in the second the installed 30 goes over the delivered default.
            EXPECT_EQ(Value(m_merged, "keep_days_log"), "30");
            EXPECT_EQ(Value(m_merged, "host"), "user.host");
        } else {
            EXPECT_FALSE(std::filesystem::exists(m_merged)) << "nothing written";
        }
    }
}
