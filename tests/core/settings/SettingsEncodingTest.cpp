#include "core/settings/SettingKeys.h"
#include "core/settings/SettingsFile.h"
#include "tests/core/settings/SettingsTestHome.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <set>

using namespace plenk;

TEST(SettingsEncoding, ReadsAsTheFileWasMeant)
{
    struct Case {
        const char* text;
        int yesNo, oneZero, integer;
    } cases[] = {
        {"yes", 1, 0, 0},
        {"Yes", 0, 0, 0},
        {"YES", 0, 0, 0},
        {" yes", 0, 0, 0},
        {"yes ", 0, 0, 0},
        {"1", 0, 1, 1},
        {"no", 0, 0, 0},
        {"", 0, 0, 0},
        {"  12a", 0, 0, 12},
        {"abc", 0, 0, 0},
        {"-7", 0, 0, -7},
        {"+3", 0, 0, 3},
        {"1 Month", 0, 0, 1},
        {"14 Days", 0, 0, 14},
        {"99999999999", 0, 0, 2147483647},
        {"-99999999999", 0, 0, -2147483647 - 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("text \"") + c.text + "\"");
        EXPECT_EQ(ReadYesNo(c.text), c.yesNo);
        EXPECT_EQ(ReadOneZero(c.text), c.oneZero);
        EXPECT_EQ(ReadInteger(c.text), c.integer);
    }
}

TEST(SettingsEncoding, WritesTheNormalForms)
{
    EXPECT_STREQ(WriteYesNo(1), "yes");
    EXPECT_STREQ(WriteYesNo(5), "yes");
    EXPECT_STREQ(WriteYesNo(0), "no");
    EXPECT_STREQ(WriteOneZero(-1), "1");
    EXPECT_STREQ(WriteOneZero(0), "0");
    EXPECT_EQ(WriteInteger(14), "14");
    EXPECT_EQ(WriteInteger(-1), "-1");
    EXPECT_EQ(WriteInteger(0), "0");
}

TEST(SettingsKeyTable, HoldsEveryKeyOnceWithTheMergeRowsFirst)
{
    std::set<std::string_view> names;
    int agentKeys = 0;
    for (const auto& key : AllSettingKeys()) {
        EXPECT_TRUE(names.insert(key.name).second) << "duplicate " << key.name;
        if (key.users & kAgent) ++agentKeys;
    }
    EXPECT_EQ(names.size(), 126u);  // the 125 settings keys and the decryption pass phrase
    EXPECT_EQ(MergeSettingKeys().size(), 124u);
    EXPECT_EQ(MergeSettingKeys().front().name, "show_plenk_website");
    EXPECT_EQ(MergeSettingKeys().back().name, "run_fieldDominance_test");
    EXPECT_EQ(agentKeys, 116);  // the start-up load's 114, the pass phrase and the last update date
    EXPECT_NE(FindSettingKey("uploadAccelSpeed"), nullptr);
    EXPECT_EQ(FindSettingKey("uploadaccelspeed"), nullptr);
}

TEST(SettingsKeyTable, ShippedConfigFileHoldsEveryKeyWithItsDefault)
{
    std::string shipped = plenk::test::ReadFile(std::string(PLENK_SOURCE_DIR) + "/data/config/config.xml");
    EXPECT_EQ(shipped, DefaultSettingsFileText())
        << "regenerate data/config/config.xml with: plenk-settings --print-default";
}

TEST(SettingsKeyTable, EveryRowBindsItsOwnFieldAndRoundTripsItsDefault)
{
    AgentSettings settings;
    for (const auto& key : AllSettingKeys()) {
        const SettingKey& bound =
            std::visit([](auto field) -> const SettingKey& { return SettingKeyOf(field); }, key.field);
        EXPECT_EQ(&bound, &key) << key.name << " shares its field with " << bound.name;
        SetSettingFromText(settings, key, key.defaultText);
        EXPECT_EQ(SettingText(settings, key), key.defaultText) << key.name;
    }
    EXPECT_EQ(SettingKeyOf(&AgentSettings::last_update_date).name, "last_update_date");
}

namespace {

class SettingsFileEncoding : public plenk::test::SettingsTestHome {};

}  // namespace

// An editor's "UTF-8 with BOM" save of a Windows-1252 settings file keeps
// the declaration it found: the byte-order mark decides, so a folder key
// names the folder it named before, and a save keeps the file in UTF-8.
// A mark before bytes that cannot be UTF-8 leaves the declared code page.
TEST_F(SettingsFileEncoding, AUtf8ByteOrderMarkDecidesOverADeclaredCodePage)
{
    std::string xml = DefaultSettingsFileText();
    xml.replace(xml.find("utf-8"), 5, "windows-1252");
    xml.replace(xml.find("<audio_download_folder></audio_download_folder>"), 47,
                "<audio_download_folder>/media/Sch\xF6n</audio_download_folder>");
    const std::string cp1252 = home() + "/cp1252.xml";
    plenk::test::WriteFile(cp1252, xml);
    int status = -1;
    plenk::test::RunCommand(
        "{ printf '\\357\\273\\277'; iconv -f WINDOWS-1252 -t UTF-8 '" + cp1252 + "'; } > '" + configPath() + "'",
        &status);
    ASSERT_EQ(status, 0);

    AgentSettings settings;
    ASSERT_TRUE(LoadAgentSettings(settings));
    EXPECT_EQ(settings.audio_download_folder, "/media/Sch\xC3\xB6n");
    ASSERT_TRUE(WriteConfigValue(home(), "ad_autofill_language", "7\xE2\x82\xAC"));
    const std::string saved = plenk::test::ReadFile(configPath());
    EXPECT_EQ(saved.substr(0, 3), "\xEF\xBB\xBF");
    EXPECT_NE(saved.find("<ad_autofill_language>7\xE2\x82\xAC</ad_autofill_language>"), std::string::npos);
    EXPECT_NE(saved.find("/media/Sch\xC3\xB6n"), std::string::npos);
    EXPECT_EQ(ReadConfigValue(home(), "//audio_download_folder"), "/media/Sch\xC3\xB6n");

    plenk::test::WriteFile(configPath(), "\xEF\xBB\xBF" + xml);
    ASSERT_TRUE(LoadAgentSettings(settings));
    EXPECT_EQ(settings.audio_download_folder, "/media/Sch\xC3\xB6n");
}
