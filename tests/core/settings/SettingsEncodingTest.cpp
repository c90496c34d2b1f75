#include "core/settings/SettingKeys.h"
#include "core/settings/SettingsFile.h"
#include "platform/xml/XmlFile.h"
#include "tests/core/settings/SettingsTestHome.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <set>
#include <string>
#include <utility>
#include <vector>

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

// The same by expat, for each (file, key) in one run: python starts slowly.
std::vector<std::string> ReadByExpat(const std::vector<std::pair<std::string, std::string>>& reads)
{
    std::string command =
        "python3 -c '\n"
        "import sys, xml.etree.ElementTree as E\n"
        "def text(path, key):\n"
        "    try:\n"
        "        return (E.parse(path).getroot().findtext(\".//\" + key) or \"\").encode()\n"
        "    except Exception as error:\n"
        "        return str(error).encode()\n"
        "sys.stdout.buffer.write(b\"\\0\".join(text(*sys.argv[i:i + 2]) for i in range(1, len(sys.argv), 2)))\n"
        "'";
    for (const auto& [path, key] : reads) command += " '" + path + "' " + key;
    const std::string out = plenk::test::RunCommand(command + " 2>&1");
    std::vector<std::string> texts(1);
    for (char c : out) {
        if (c == '\0')
            texts.emplace_back();
        else
            texts.back() += c;
    }
    return texts;
}

std::string ReadByExpat(const std::string& path, const std::string& key) { return ReadByExpat({{path, key}}).at(0); }

bool HaveXmlReaders()
{
    int status = -1;
    plenk::test::RunCommand("command -v xmllint && command -v xmlstarlet && command -v python3", &status);
    return status == 0;
}

constexpr char kNoReaders[] =
    "xmllint, xmlstarlet or python3 is missing (libxml2-utils and xmlstarlet in scripts/packages/core.list)";

// The default settings file declared in `encoding`, with the given elements
// (all empty there) holding the given texts.
std::string SettingsFileDeclared(const std::string& encoding,
                                 const std::vector<std::pair<std::string, std::string>>& texts = {})
{
    std::string xml = DefaultSettingsFileText();
    xml.replace(xml.find("utf-8"), 5, encoding);
    for (const auto& [key, text] : texts) {
        const std::string empty = "<" + key + "></" + key + ">";
        xml.replace(xml.find(empty), empty.size(), "<" + key + ">" + text + "</" + key + ">");
    }
    return xml;
}

}  // namespace

// A saved file reads the same in other XML readers as in the program, in
// each encoding a settings file may be in: where a byte-order mark decided
// the encoding, the declaration saved names it; where the declaration
// decided, a character its code page holds is the byte it was before, and
// one it does not hold (or holds at a byte that other readers read as
// another) is a character reference.
TEST_F(SettingsFileEncoding, ASavedFileReadsTheSameInOtherXmlReaders)
{
    if (!HaveXmlReaders()) GTEST_SKIP() << kNoReaders;
    const std::string values[] = {
        "Sch\xC3\xB6n \xE2\x82\xAC",                    // "Schön €"
        "\xE2\x80\xB0 \xC5\x92 \xE2\x84\xA2 \xC5\xBE",  // "‰ Œ ™ ž": 1252 has them in 0x80..0x9F
        "\xC2\xA4 \xC2\xA6 \xC2\xBD",                   // "¤ ¦ ½": ISO-8859-15 has others at their bytes
        "\xE4\xB8\xAD \xF0\x9D\x84\x9E & <x>",          // "中 𝄞": in no code page, one past 16 bits
    };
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
         "Caf\xC3\xA9 \xE2\x82\xAC"},
        {"a UTF-16 mark before a windows-1252 declaration", "\xFF\xFE", "windows-1252", "UTF-16LE", "Caf\xC3\xA9"},
        {"a UTF-8 mark before windows-1252 bytes", "\xEF\xBB\xBF", "windows-1252", "WINDOWS-1252",
         "Caf\xC3\xA9 \xE2\x82\xAC"},
        {"windows-1252 without a mark", "", "windows-1252", "WINDOWS-1252", "Caf\xC3\xA9 \xE2\x82\xAC"},
        {"ISO-8859-1 without a mark", "", "ISO-8859-1", "ISO-8859-1", "Caf\xC3\xA9"},
        {"a UTF-8 mark before ISO-8859-1 bytes", "\xEF\xBB\xBF", "ISO-8859-1", "ISO-8859-1", "Caf\xC3\xA9"},
        {"latin1, another name of ISO-8859-1", "", "latin1", "ISO-8859-1", "Caf\xC3\xA9"},
        {"ISO-8859-15 without a mark", "", "ISO-8859-15", "ISO-8859-15", "Caf\xC3\xA9 \xE2\x82\xAC \xC5\x92"},
        {"a UTF-8 mark before ISO-8859-15 bytes", "\xEF\xBB\xBF", "iso-8859-15", "ISO-8859-15",
         "Caf\xC3\xA9 \xE2\x82\xAC"},
        {"UTF-8 with a mark", "\xEF\xBB\xBF", "utf-8", "UTF-8", "Caf\xC3\xA9"},
        {"UTF-16 with a mark", "\xFE\xFF", "UTF-16", "UTF-16BE", "Caf\xC3\xA9"},
    };
    // Each saved file is kept for one expat run at the end (what it shows,
    // its copy, the key and the text expected).
    struct Saved {
        std::string what, path, key, text;
    };
    std::vector<Saved> saved;
    auto keepSaved = [&](const std::string& what, const std::string& key, const std::string& text) {
        saved.push_back({what, home() + "/saved-" + std::to_string(saved.size()) + ".xml", key, text});
        plenk::test::WriteFile(saved.back().path, plenk::test::ReadFile(configPath()));
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string utf8Path = home() + "/text.xml";
        plenk::test::WriteFile(utf8Path, SettingsFileDeclared(c.declaration, {{"ad_autofill_producer", c.kept}}));
        plenk::test::WriteFile(configPath(), c.lead);
        int status = -1;
        plenk::test::RunCommand(
            "iconv -f UTF-8 -t " + std::string(c.iconv) + " '" + utf8Path + "' >> '" + configPath() + "'", &status);
        ASSERT_EQ(status, 0);

        for (const std::string& value : values) {
            SCOPED_TRACE(value);
            ASSERT_TRUE(WriteConfigValue(home(), "ad_autofill_language", value));
            EXPECT_EQ(ReadConfigValue(home(), "//ad_autofill_language"), value);
            EXPECT_EQ(ReadByXmllint(configPath(), "ad_autofill_language"), value);
            keepSaved(std::string(c.name) + ", set " + value, "ad_autofill_language", value);
        }
        EXPECT_EQ(plenk::test::ReadFile(configPath()).substr(0, c.lead.size()), c.lead) << "the mark is kept";
        EXPECT_EQ(ReadConfigValue(home(), "//ad_autofill_producer"), c.kept);
        EXPECT_EQ(ReadByXmllint(configPath(), "ad_autofill_producer"), c.kept);
        keepSaved(std::string(c.name) + ", kept", "ad_autofill_producer", c.kept);
    }
    std::vector<std::pair<std::string, std::string>> reads;
    for (const Saved& file : saved) reads.emplace_back(file.path, file.key);
    const std::vector<std::string> byExpat = ReadByExpat(reads);
    ASSERT_EQ(byExpat.size(), saved.size()) << byExpat.front();
    for (std::size_t i = 0; i < saved.size(); ++i) EXPECT_EQ(byExpat[i], saved[i].text) << saved[i].what << " by expat";
}

// The command of the report, in each single-byte code page: the value's
// characters that the declared code page holds are its bytes, as before,
// and the rest references; --get reads back what was set.
TEST_F(SettingsFileEncoding, PlenkSettingsSetsAValueThatEveryReaderReadsBack)
{
    if (!HaveXmlReaders()) GTEST_SKIP() << kNoReaders;
    const std::string tool = "'" PLENK_BINARY_DIR "/bin/plenk-settings' --home '" + home() + "'";
    const std::string value = "Sch\xC3\xB6n \xE2\x82\xAC";  // "Schön €"
    const struct {
        const char* declaration;
        std::string written;
    } cases[] = {
        {"ISO-8859-1", "Sch\xF6n &#8364;"},
        {"windows-1252", "Sch\xF6n \x80"},
        {"ISO-8859-15", "Sch\xF6n \xA4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.declaration);
        const std::string before = SettingsFileDeclared(c.declaration);
        plenk::test::WriteFile(configPath(), before);
        int status = -1;
        plenk::test::RunCommand(tool + " --set ad_autofill_language '" + value + "'", &status);
        ASSERT_EQ(status, 0);
        EXPECT_EQ(plenk::test::ReadFile(configPath()),
                  SettingsFileDeclared(c.declaration, {{"ad_autofill_language", c.written}}));
        EXPECT_EQ(plenk::test::RunCommand(tool + " --get ad_autofill_language"), value + "\n");
        EXPECT_EQ(ReadByXmllint(configPath(), "ad_autofill_language"), value);
    }
}

// Files declared ISO-8859-1 were written on Windows with 1252 bytes (this
// program wrote "€" as 0x80 there too): they read as meant, and a save makes
// those in values references that other readers read the same, while a
// comment, where a reference would be text, keeps its bytes.
TEST_F(SettingsFileEncoding, AnIso88591FileWithWindowsBytesReadsAsMeantAndSavesForEveryReader)
{
    if (!HaveXmlReaders()) GTEST_SKIP() << kNoReaders;
    std::string xml = SettingsFileDeclared("ISO-8859-1", {{"ad_autofill_producer", "7\x80 \x93q\x94"}});
    xml.insert(xml.find("<config>") + 8, "<!-- \x93kept\x94 -->");
    plenk::test::WriteFile(configPath(), xml);
    const std::string meant = "7\xE2\x82\xAC \xE2\x80\x9Cq\xE2\x80\x9D";  // "7€ “q”"
    EXPECT_EQ(ReadConfigValue(home(), "//ad_autofill_producer"), meant);

    ASSERT_TRUE(WriteConfigValue(home(), "last_update_date", "12-12-2026"));
    const std::string saved = plenk::test::ReadFile(configPath());
    EXPECT_NE(saved.find("<!-- \x93kept\x94 -->"), std::string::npos) << saved;
    EXPECT_NE(saved.find("<ad_autofill_producer>7&#8364; &#8220;q&#8221;</ad_autofill_producer>"), std::string::npos);
    EXPECT_EQ(ReadConfigValue(home(), "//ad_autofill_producer"), meant);
    EXPECT_EQ(ReadByXmllint(configPath(), "ad_autofill_producer"), meant);
    EXPECT_EQ(ReadByExpat(configPath(), "ad_autofill_producer"), meant);

    // An attribute value is written the same way.
    platform::XmlFile file;
    ASSERT_TRUE(file.Load(configPath()));
    file.doc().document_element().append_attribute("note").set_value("\xE2\x82\xAC \xE4\xB8\xAD");
    ASSERT_TRUE(file.Save(configPath()));
    EXPECT_EQ(plenk::test::RunCommand("xmllint --xpath 'string(/config/@note)' '" + configPath() + "'"),
              "\xE2\x82\xAC \xE4\xB8\xAD\n");
}

namespace {

std::string ReadByXmlstarlet(const std::string& path, const std::string& key)
{
    return plenk::test::RunCommand("xmlstarlet sel -t -v '//" + key + "' '" + path + "' 2>&1");
}

}  // namespace

// Declarations outside the program's own code pages: US-ASCII under its
// names, encodings iconv converts (ISO-8859-2, KOI8-R, ISO-8859-5), and ones
// it cannot read faithfully. "Schön €" is set with the command of the
// report: either the program, xmllint, xmlstarlet and expat all read every
// value of the saved file alike (a character the encoding lacks is a
// reference; where none can stand, the declaration becomes UTF-8), or the
// save is refused with a message that names the encoding and the file keeps
// every byte.
TEST_F(SettingsFileEncoding, AnyDeclaredEncodingIsSavedSoThatEveryReaderReadsTheSameOrNotAtAll)
{
    if (!HaveXmlReaders()) GTEST_SKIP() << kNoReaders;
    const std::string tool = "'" PLENK_BINARY_DIR "/bin/plenk-settings' --home '" + home() + "'";
    const std::string value = "Sch\xC3\xB6n \xE2\x82\xAC";  // "Schön €"
    const std::string cafe = "Caf\xC3\xA9";
    const std::string kafe = "\xD0\x9A\xD0\xB0\xD1\x84\xD0\xB5";  // "Кафе"
    const struct {
        const char* name;
        std::string lead;         // bytes before the text
        const char* declaration;  // as the file spells it
        const char* iconv;        // the bytes' encoding, from the UTF-8 text
        std::string kept;         // the untouched value as the UTF-8 text holds it ("@" is byte 0x81)
        std::string keptRead;     // and as every reader reads it
        const char* comment;      // a comment in <config>, or none
        const char* written;      // the element as saved; null: the save is refused
        const char* savedDeclaration;
    } cases[] = {
        {"US-ASCII", "", "US-ASCII", "ASCII", "Caf&#233;", cafe, nullptr, "Sch&#246;n &#8364;", "US-ASCII"},
        {"us-ascii", "", "us-ascii", "ASCII", "Caf&#233;", cafe, nullptr, "Sch&#246;n &#8364;", "us-ascii"},
        {"ASCII", "", "ASCII", "ASCII", "Plain", "Plain", nullptr, "Sch&#246;n &#8364;", "ASCII"},
        {"US-ASCII with UTF-8 bytes an earlier save wrote", "", "US-ASCII", "UTF-8", cafe, cafe, nullptr,
         "Sch&#246;n &#8364;", "US-ASCII"},
        {"US-ASCII with UTF-8 in a comment", "", "US-ASCII", "UTF-8", "Caf&#233;", cafe,
         "<!-- Gr\xC3\xBC\xC3\x9F"
         "e -->",
         "Sch\xC3\xB6n \xE2\x82\xAC", "UTF-8"},
        {"ISO-8859-2", "", "ISO-8859-2", "ISO-8859-2", cafe, cafe, nullptr, "Sch\xF6n &#8364;", "ISO-8859-2"},
        {"a UTF-8 mark before ISO-8859-2 bytes", "\xEF\xBB\xBF", "ISO-8859-2", "ISO-8859-2", cafe, cafe, nullptr,
         "Sch\xF6n &#8364;", "ISO-8859-2"},
        {"KOI8-R", "", "KOI8-R", "KOI8-R", kafe, kafe, nullptr, "Sch&#246;n &#8364;", "KOI8-R"},
        {"ISO-8859-5", "", "ISO-8859-5", "ISO-8859-5", kafe + " Caf&#233;", kafe + " " + cafe, nullptr,
         "Sch&#246;n &#8364;", "ISO-8859-5"},
        {"a name iconv does not know", "", "X-PLENK-UNKNOWN", "ASCII", "Plain", "", nullptr, nullptr, nullptr},
        {"windows-1250 with a byte it leaves undefined", "", "windows-1250", "WINDOWS-1250", "Caf@", "", nullptr,
         nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = SettingsFileDeclared(c.declaration, {{"ad_autofill_producer", c.kept}});
        if (c.comment) text.insert(text.find("<config>") + 8, c.comment);
        const std::string utf8Path = home() + "/text.xml";
        plenk::test::WriteFile(utf8Path, text);
        int status = -1;
        std::string bytes = c.lead + plenk::test::RunCommand(
                                         "iconv -f UTF-8 -t " + std::string(c.iconv) + " '" + utf8Path + "'", &status);
        ASSERT_EQ(status, 0);
        if (const auto at = bytes.find('@'); at != std::string::npos) bytes[at] = '\x81';
        plenk::test::WriteFile(configPath(), bytes);

        const std::string message =
            plenk::test::RunCommand(tool + " --set ad_autofill_language '" + value + "' 2>&1", &status);
        const std::string saved = plenk::test::ReadFile(configPath());
        if (!c.written) {
            EXPECT_NE(status, 0) << message;
            EXPECT_NE(message.find(c.declaration), std::string::npos) << "the message names the encoding: " << message;
            EXPECT_EQ(saved, bytes) << "the file keeps every byte";
            continue;
        }
        ASSERT_EQ(status, 0) << message;
        EXPECT_NE(saved.find("<ad_autofill_language>" + std::string(c.written) + "</ad_autofill_language>"),
                  std::string::npos)
            << saved;
        EXPECT_NE(saved.find("encoding=\"" + std::string(c.savedDeclaration) + "\""), std::string::npos) << saved;
        EXPECT_EQ(saved.substr(0, c.lead.size()), c.lead) << "the mark is kept";
        for (const auto& [key, read] : {std::pair{std::string("ad_autofill_language"), value},
                                        std::pair{std::string("ad_autofill_producer"), c.keptRead}}) {
            SCOPED_TRACE(key);
            EXPECT_EQ(plenk::test::RunCommand(tool + " --get " + key), read + "\n") << "by the program";
            EXPECT_EQ(ReadByXmllint(configPath(), key), read);
            EXPECT_EQ(ReadByXmlstarlet(configPath(), key), read);
            EXPECT_EQ(ReadByExpat(configPath(), key), read);
        }
    }
}
