#include "core/settings/SettingKeys.h"
#include "core/settings/SettingsFile.h"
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
