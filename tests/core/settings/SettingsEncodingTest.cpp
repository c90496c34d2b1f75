#include "core/settings/SettingKeys.h"
#include "core/settings/SettingsFile.h"
#include "tests/core/settings/SettingsTestHome.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <set>
#include <utility>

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

namespace {

// The text of the first element `key` as libxml2 and as expat read the file.
std::string ReadByXmllint(const std::string& path, const std::string& key)
{
    std::string text = plenk::test::RunCommand("xmllint --xpath 'string(//" + key + ")' '" + path + "' 2>&1");
    if (text.ends_with('\n')) text.pop_back();  // xmllint ends the string with a line end
    return text;
}

std::string ReadByExpat(const std::string& path, const std::string& key)
{
    return plenk::test::RunCommand(
        "python3 -c 'import sys, xml.etree.ElementTree as E; "
        "sys.stdout.buffer.write((E.parse(sys.argv[1]).getroot().findtext(\".//\" + sys.argv[2]) or \"\").encode())' "
        "'" +
        path + "' " + key + " 2>&1");
}

}  // namespace

// A saved file reads the same in other XML readers as in the program: where
// a byte-order mark decided the encoding, the declaration saved names it;
// where the declaration decided, the bytes follow it as before.
TEST_F(SettingsFileEncoding, ASavedFileReadsTheSameInOtherXmlReaders)
{
    const std::string saved = "Sch\xC3\xB6n \xE2\x82\xAC";
    const struct {
        const char* name;
        std::string lead;  // bytes before the encoded text
        const char* declaration;
        const char* iconv;  // the text's encoding
        std::string kept;   // a value already in the file
    } cases[] = {
        {"a UTF-8 mark before a windows-1252 declaration, ASCII only", "\xEF\xBB\xBF", "windows-1252", "UTF-8",
         "Plain"},
        {"a UTF-8 mark before an ISO-8859-1 declaration, UTF-8 text", "\xEF\xBB\xBF", "ISO-8859-1", "UTF-8",
         "Caf\xC3\xA9"},
        {"a UTF-16 mark before a windows-1252 declaration", "\xFF\xFE", "windows-1252", "UTF-16LE", "Caf\xC3\xA9"},
        {"a UTF-8 mark before windows-1252 bytes", "\xEF\xBB\xBF", "windows-1252", "WINDOWS-1252", "Caf\xC3\xA9"},
        {"windows-1252 without a mark", "", "windows-1252", "WINDOWS-1252", "Caf\xC3\xA9"},
        {"UTF-8 with a mark", "\xEF\xBB\xBF", "utf-8", "UTF-8", "Caf\xC3\xA9"},
        {"UTF-16 with a mark", "\xFE\xFF", "UTF-16", "UTF-16BE", "Caf\xC3\xA9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string xml = DefaultSettingsFileText();
        xml.replace(xml.find("utf-8"), 5, c.declaration);
        xml.replace(xml.find("<ad_autofill_producer></ad_autofill_producer>"), 45,
                    "<ad_autofill_producer>" + c.kept + "</ad_autofill_producer>");
        const std::string utf8Path = home() + "/text.xml";
        plenk::test::WriteFile(utf8Path, xml);
        plenk::test::WriteFile(configPath(), c.lead);
        int status = -1;
        plenk::test::RunCommand(
            "iconv -f UTF-8 -t " + std::string(c.iconv) + " '" + utf8Path + "' >> '" + configPath() + "'", &status);
        ASSERT_EQ(status, 0);

        ASSERT_TRUE(WriteConfigValue(home(), "ad_autofill_language", saved));
        EXPECT_EQ(plenk::test::ReadFile(configPath()).substr(0, c.lead.size()), c.lead) << "the mark is kept";
        for (const auto& [key, value] :
             {std::pair<std::string, std::string>{"ad_autofill_language", saved}, {"ad_autofill_producer", c.kept}}) {
            EXPECT_EQ(ReadConfigValue(home(), "//" + key), value) << key;
            EXPECT_EQ(ReadByXmllint(configPath(), key), value) << key;
            EXPECT_EQ(ReadByExpat(configPath(), key), value) << key;
        }
    }
}
