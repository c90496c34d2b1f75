/*
 * Writes real settings files into a temporary home, runs the load, read and write functions on
 * them, and compares the values and the bytes left on disk. Many tests edit the text of
 * DefaultSettingsFileText(), store it at configPath() and then call LoadAgentSettings,
 * WriteConfigValue or platform::XmlFile. A successful load can itself rewrite the file, because it
 * fills in empty download folders, so the order of load and reference copy matters in the byte
 * comparisons. Command-line XML tools serve as a second reader that shares no code with the one
 * under test.
 */
#include "core/log/Log.h"
#include "core/settings/ConnectionSettings.h"
#include "core/settings/SettingsFile.h"
#include "platform/xml/XmlFile.h"
#include "tests/core/settings/SettingsTestHome.h"

#include <cstdlib>
#include <gtest/gtest.h>

using namespace plenk;
using plenk::test::ReadFile;
using plenk::test::RunCommand;
using plenk::test::TempDir;
using plenk::test::WriteFile;

namespace {

// Each test gets a fresh object and so its own home: the inherited SetUp points the environment
// variables into a new temporary folder and lays out the settings file there before the body runs.
class SettingsFile : public plenk::test::SettingsTestHome {};

// Reads through xmlstarlet, so a mistake the program makes in both writing and reading still
// shows. Key and path go into single-quoted shell words, so neither may contain a single quote.
std::string Sel(const std::string& file, const std::string& key)
{
    return RunCommand("xmlstarlet sel -t -v '//" + key + "' '" + file + "'");
}

// Canonical XML evens out differences such as quoting style and attribute order, so two files
// compare equal when they hold the same document.
std::string Canonical(const std::string& file) { return RunCommand("xmllint --c14n '" + file + "'"); }

}  // namespace

TEST_F(SettingsFile, LoadsEveryKeyOfTheShippedFile)
{
    WriteConfigWith("host", "media.example.test");
    AgentSettings settings;
    ASSERT_TRUE(LoadAgentSettings(settings));
    EXPECT_EQ(settings.home_folder, home());
    EXPECT_EQ(settings.host, "media.example.test");
    // One load fills two places, the struct passed in and the settings GetConnectionSettings()
    // returns, so the host has to turn up in both.
    EXPECT_EQ(GetConnectionSettings().host, "media.example.test");
    EXPECT_EQ(GetConnectionSettings().web_root, "/PLENK.WebApp.Public/");
    EXPECT_EQ(settings.show_ballon_alerts, 1);
    // The naming codes ship as 0: files are named in the fall-back order (disc, track, artist, title).
    for (int code :
         {settings.download_advanced_set_1, settings.download_advanced_set_2, settings.download_advanced_set_3,
          settings.download_advanced_set_4, settings.download_advanced_set_5})
        EXPECT_EQ(code, 0);
    EXPECT_EQ(settings.keep_days_log, 14);
    EXPECT_EQ(settings.basic_video_qa, 1);
    EXPECT_EQ(settings.polling_frequency, "5");
}

TEST_F(SettingsFile, EmptyDownloadFolderIsFilledAndKeptInTheFile)
{
    AgentSettings settings;
    ASSERT_TRUE(LoadAgentSettings(settings));
    EXPECT_EQ(settings.audio_download_folder, home() + "/data/download");
    EXPECT_EQ(Sel(configPath(), "audio_download_folder"), home() + "/data/download");
    EXPECT_EQ(Sel(configPath(), "video_download_folder"), home() + "/data/download");

    // The first load has filled the video folder too, so after this write neither folder is empty
    // and the second load has no reason to save. The reference copy is taken after the write for
    // the same reason.
    ASSERT_TRUE(WriteConfigValue(home(), "audio_download_folder", "/srv/audio"));
    std::string before = ReadFile(configPath());
    ASSERT_TRUE(LoadAgentSettings(settings));
    EXPECT_EQ(settings.audio_download_folder, "/srv/audio");
    EXPECT_EQ(ReadFile(configPath()), before) << "a set folder must not rewrite the file";
}

TEST_F(SettingsFile, MissingKeyGetsItsDefaultAndTheLaterKeysStillLoad)
{
    WriteConfigWith("copymove_rule_4_path", "/srv/rule4");  // a key after the missing one
    std::string xml = ReadFile(configPath());
    // Cuts the whole line, from its two-space indent through its line break; the + 1 takes in the
    // '\n' itself.
    auto at = xml.find("  <copymove_rule_3_type>");
    xml.erase(at, xml.find('\n', at) + 1 - at);
    WriteFile(configPath(), xml);

    AgentSettings settings;
    // A value that is neither 0 nor likely by chance tells a default that was assigned from a
    // field that was skipped.
    settings.copymove_rule_3_type = 42;
    // False here means that something was missing, not that the load stopped: the struct is still
    // filled to the end.
    EXPECT_FALSE(LoadAgentSettings(settings));
    EXPECT_EQ(settings.copymove_rule_3_type, 0) << "the default, not the old value";
    EXPECT_EQ(settings.copymove_rule_4_path, "/srv/rule4");
    EXPECT_EQ(settings.run_fieldDominance_test, 1);
}

TEST_F(SettingsFile, UnreadableFileRunsOnDefaultsAndIsNeverOverwritten)
{
    // Nothing, only white space, plain text, an unclosed root, and a declaration with no root
    // element: each fails to give a usable document.
    const char* broken[] = {"", "   \n", "not xml at all", "<config><host>x</config>", "<?xml version=\"1.0\"?>"};
    for (const char* content : broken) {
        SCOPED_TRACE(std::string("content \"") + content + "\"");
        WriteFile(configPath(), content);
        AgentSettings settings;
        EXPECT_FALSE(LoadAgentSettings(settings));
        EXPECT_EQ(settings.host, "services.plenk.test");
        // The folder is filled in memory even now, but unlike after a good load it is not written
        // back, as the byte comparison below shows.
        EXPECT_EQ(settings.audio_download_folder, home() + "/data/download");
        EXPECT_EQ(GetConnectionSettings().protocol, "https");
        EXPECT_EQ(ReadFile(configPath()), content);
    }
}

TEST_F(SettingsFile, ReadsAndKeepsEachOfTheFourEncodings)
{
    const std::string value = "Caf\xC3\xA9 \xE2\x82\xAC";  // "Café €" in UTF-8
    struct Case {
        const char* name;
        const char* iconv;  // target encoding of the file
        const char* declaration;
    } cases[] = {
        {"utf-8", "UTF-8", "utf-8"},
        {"utf-16le with BOM", "UTF-16", "UTF-16"},  // iconv's UTF-16 writes a BOM (little-endian here)
        {"utf-16be with BOM", "UTF-16BE", "UTF-16"},
        {"windows-1252", "WINDOWS-1252", "windows-1252"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string xml = DefaultSettingsFileText();
        xml.replace(xml.find("utf-8"), 5, c.declaration);
        // 45 is the length of the empty element: 22 characters for the opening tag and 23 for the
        // closing one.
        xml.replace(xml.find("<ad_autofill_producer></ad_autofill_producer>"), 45,
                    "<ad_autofill_producer>" + value + "</ad_autofill_producer>");
        std::string utf8Path = configPath() + ".utf8";
        WriteFile(utf8Path, xml);
        // iconv writes no byte-order mark for UTF-16BE, so printf puts FE FF (octal 376 377) there
        // first. The other cases delete the file left by the round before. Either way the >> below
        // appends to a known start.
        std::string bom = std::string(c.iconv) == "UTF-16BE" ? "printf '\\376\\377' > '" + configPath() + "'; "
                                                             : "rm -f '" + configPath() + "'; ";
        int status = 0;
        RunCommand(bom + "iconv -f UTF-8 -t " + c.iconv + " '" + utf8Path + "' >> '" + configPath() + "'", &status);
        ASSERT_EQ(status, 0);

        AgentSettings settings;
        ASSERT_TRUE(LoadAgentSettings(settings));
        EXPECT_EQ(settings.ad_autofill_producer, value);

        // The literal is split because a hex escape takes in as many hex digits as follow: the "a"
        // of "ais" would otherwise become part of \xA7.
        ASSERT_TRUE(WriteConfigValue(home(), "ad_autofill_language",
                                     "Fran\xC3\xA7"
                                     "ais"));
        EXPECT_EQ(ReadConfigValue(home(), "//ad_autofill_language"),
                  "Fran\xC3\xA7"
                  "ais");
        EXPECT_EQ(ReadConfigValue(home(), "//ad_autofill_producer"), value) << "the file kept its encoding";
        // xmlstarlet decodes by the mark and the declaration, so it finds this value only if the
        // saved bytes still match them.
        EXPECT_EQ(Sel(configPath(), "ad_autofill_producer"), value);
    }
}

TEST_F(SettingsFile, WriteConfigValueChangesOnlyThatElement)
{
    std::string xml = DefaultSettingsFileText();
    // The mix of "\n" and "\r\n" is deliberate: a save that evened out line ends would fail the
    // byte comparison below. 8 is the length of "<config>".
    xml.insert(xml.find("<config>") + 8,
               "\n  <!-- kept -->\r\n  <group><last_update_date>1-1-2020</last_update_date></group>");
    // Removes the shipped top-level element (2 + 37 + 1 characters), which leaves the nested one
    // as the only match.
    xml.erase(xml.find("  <last_update_date></last_update_date>\n"), 40);
    WriteFile(configPath(), xml);
    WriteFile(home() + "/before.xml", xml);

    ASSERT_TRUE(WriteConfigValue(home(), "last_update_date", "12-12-2026"));
    EXPECT_EQ(Sel(configPath(), "last_update_date"), "12-12-2026");
    EXPECT_EQ(ReadConfigValue(home(), "//last_update_date"), "12-12-2026");

    std::string expected = xml;
    expected.replace(expected.find("1-1-2020"), 8, "12-12-2026");
    EXPECT_EQ(ReadFile(configPath()), expected) << "comments, nesting and line ends stay as they were";
    WriteFile(home() + "/expected.xml", expected);
    EXPECT_EQ(Canonical(configPath()), Canonical(home() + "/expected.xml"));
}

TEST_F(SettingsFile, AWindows1252FileKeepsTheBytesItsCodePageLeavesUndefined)
{
    // Each of the five bytes in a CDATA value, a text, an element name, a
    // comment and a processing instruction: the load (which fills in the
    // download folders) and a save of another key write every one of them
    // back as it was.
    for (const char byte : {'\x81', '\x8D', '\x8F', '\x90', '\x9D'}) {
        // Through unsigned char the trace shows 129 for \x81; where char is signed, a direct cast
        // would show -127.
        SCOPED_TRACE(static_cast<int>(static_cast<unsigned char>(byte)));
        const std::string b(1, byte);
        const std::string parts[] = {
            "<!-- c" + b + " --><?note n" + b + "?><extra_" + b + ">e</extra_" + b + ">",
            "<ad_autofill_producer><![CDATA[x" + b + "y]]></ad_autofill_producer>",
            "<ad_autofill_language>p" + b + "q</ad_autofill_language>",
        };
        std::string xml = DefaultSettingsFileText();
        xml.replace(xml.find("utf-8"), 5, "windows-1252");
        xml.insert(xml.find("<config>") + 8, parts[0]);
        xml.replace(xml.find("<ad_autofill_producer></ad_autofill_producer>"), 45, parts[1]);
        xml.replace(xml.find("<ad_autofill_language></ad_autofill_language>"), 45, parts[2]);
        WriteFile(configPath(), xml);
        AgentSettings settings;
        ASSERT_TRUE(LoadAgentSettings(settings));
        // The byte is read as the control character of the same number, and UTF-8 writes U+0080 to
        // U+00BF as C2 followed by that number: 8D becomes C2 8D.
        EXPECT_EQ(settings.ad_autofill_producer, "x\xC2" + b + "y");
        // Taken after the load, which has already saved the file once to fill the download
        // folders; the text in xml would no longer match.
        const std::string loaded = ReadFile(configPath());
        for (const std::string& part : parts) EXPECT_NE(loaded.find(part), std::string::npos) << part;

        ASSERT_TRUE(WriteConfigValue(home(), "last_update_date", "12-12-2026"));
        std::string expected = loaded;
        expected.replace(expected.find("<last_update_date></last_update_date>"), 37,
                         "<last_update_date>12-12-2026</last_update_date>");
        EXPECT_EQ(ReadFile(configPath()), expected);
        AgentSettings again;
        EXPECT_TRUE(LoadAgentSettings(again)) << "the saved file loads";
        EXPECT_EQ(again.ad_autofill_producer, settings.ad_autofill_producer);
        EXPECT_EQ(again.ad_autofill_language, settings.ad_autofill_language);
    }
}

TEST_F(SettingsFile, AWindows1252SaveThatCouldNotBeReadBackIsRefusedAndTheFileKept)
{
    // A character 1252 has no byte for can only be written as a reference,
    // which a comment does not read as one.
    std::string xml = DefaultSettingsFileText();
    xml.replace(xml.find("utf-8"), 5, "windows-1252");
    WriteFile(configPath(), xml);
    platform::XmlFile file;
    ASSERT_TRUE(file.Load(configPath()));
    // The edit goes through the document itself because WriteConfigValue reaches elements only.
    // The three bytes are U+4E2D, which as a reference inside a comment would come back as literal
    // "&#...;" text.
    file.doc().document_element().prepend_child(pugi::node_comment).set_value("\xE4\xB8\xAD");
    std::string error;
    EXPECT_FALSE(file.Save(configPath(), &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(ReadFile(configPath()), xml);
    // In a text the reference is read back as the character: that is saved.
    ASSERT_TRUE(file.Load(configPath()));
    // Loading again has replaced the document and with it the comment node, which would otherwise
    // make this save fail too.
    platform::SetElementText(file.SelectElement("//ad_autofill_language"), "\xE4\xB8\xAD");
    ASSERT_TRUE(file.Save(configPath()));
    EXPECT_EQ(ReadConfigValue(home(), "//ad_autofill_language"), "\xE4\xB8\xAD");
}

TEST_F(SettingsFile, WriteConfigValueOfAMissingKeyLeavesTheFileByteIdentical)
{
    // The log goes to a second home, so logging cannot touch the one whose settings file is
    // compared.
    TempDir logHome;
    ASSERT_TRUE(EnsureHomeLayout(logHome.path()));
    std::string before = ReadFile(configPath());
    // The logger binds once per process: bind it in a child so that the other
    // tests of this program still start unbound.
    EXPECT_EXIT(
        {
            LoadLoggerLibraryFrom(std::string(PLENK_BINARY_DIR) + "/bin", logHome.path());
            std::exit(WriteConfigValue(home(), "no_such_key", "x") ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(ReadFile(configPath()), before);
    // The * stands outside the single quotes so that the shell expands it. The child has exited by
    // now, and its log file is how the message reaches this process.
    std::string logs = RunCommand("cat '" + logHome.path() + "'/data/logs/*.log");
    EXPECT_NE(logs.find("No such section in the config file: //no_such_key"), std::string::npos) << logs;
}

TEST_F(SettingsFile, ReadConfigValueOfMissingFileOrElementIsEmpty)
{
    EXPECT_EQ(ReadConfigValue(home(), "//no_such_key"), "");
    // A key that exists gives text, so the empty results around it do not come from a read that
    // always fails.
    EXPECT_EQ(ReadConfigValue(home(), "//media_info_lgpl").empty(), false);
    EXPECT_EQ(ReadConfigValue(home() + "/nowhere", "//host"), "");
    EXPECT_EQ(ReadConfigValue(home(), "//["), "") << "a malformed XPath is no element";
}

TEST_F(SettingsFile, FileNestedAHundredThousandLevelsDeepLoadsWithoutExhaustingTheStack)
{
    std::string nested;
    // The load parses this tree, gathers the text of host from its innermost level and, with the
    // download folders empty, saves it again. A step that called itself once per level could run
    // out of stack at this depth.
    for (int i = 0; i < 100000; ++i) nested += "<n>";
    nested += "deep.test";
    for (int i = 0; i < 100000; ++i) nested += "</n>";
    std::string xml = DefaultSettingsFileText();
    auto host = xml.find("<host>");
    // The replaced range stops before "</host>", so the original closing tag ends the new content.
    xml.replace(host, xml.find("</host>") - host, "<host>" + nested);
    WriteFile(configPath(), xml);
    AgentSettings settings;
    ASSERT_TRUE(LoadAgentSettings(settings));
    EXPECT_EQ(settings.host, "deep.test");
    EXPECT_EQ(ReadConfigValue(home(), "//host"), "deep.test");
}

TEST_F(SettingsFile, FirstElementOfANameWinsAtAnyDepth)
{
    std::string xml = DefaultSettingsFileText();
    // The shipped host goes first, leaving two candidates: one three levels down and a later one
    // directly under the root. Document order decides, not depth, so the deeper one wins.
    xml.erase(xml.find("  <host>"), xml.find("\n", xml.find("  <host>")) - xml.find("  <host>") + 1);
    xml.replace(xml.find("<config>"), 8, "<config><a><b><host>nested.test</host></b></a>");
    xml.replace(xml.find("</config>"), 9, "<host>second.test</host></config>");
    WriteFile(configPath(), xml);
    AgentSettings settings;
    ASSERT_TRUE(LoadAgentSettings(settings));
    EXPECT_EQ(settings.host, "nested.test");
}

// White space or a UTF-8 byte-order mark before the declaration leaves the
// file in the code page it names: a save keeps what stands before it and
// writes the new value in that code page, and the next read gives it back.
TEST_F(SettingsFile, AWindows1252FileWithSomethingBeforeItsDeclarationReadsBackAfterASave)
{
    const char* leads[] = {"\n", "\r\n", "  \t", "\xEF\xBB\xBF", "\xEF\xBB\xBF\n"};
    for (const std::string lead : leads) {
        SCOPED_TRACE(testing::PrintToString(lead));
        std::string xml = DefaultSettingsFileText();
        xml.replace(xml.find("utf-8"), 5, "windows-1252");
        xml.replace(xml.find("<ad_autofill_producer></ad_autofill_producer>"), 45,
                    "<ad_autofill_producer>Sch\xF6n</ad_autofill_producer>");
        xml = lead + xml;
        WriteFile(configPath(), xml);

        // No load comes before this write, so the download folders stay empty and only one element
        // differs from xml. The euro sign goes in as E2 82 AC and has to reach the file as the
        // single byte 80.
        ASSERT_TRUE(WriteConfigValue(home(), "ad_autofill_language", "7\xE2\x82\xAC"));
        std::string expected = xml;
        expected.replace(expected.find("<ad_autofill_language></ad_autofill_language>"), 45,
                         "<ad_autofill_language>7\x80</ad_autofill_language>");
        EXPECT_EQ(ReadFile(configPath()), expected);
        EXPECT_EQ(ReadConfigValue(home(), "//ad_autofill_language"), "7\xE2\x82\xAC");
        EXPECT_EQ(ReadConfigValue(home(), "//ad_autofill_producer"), "Sch\xC3\xB6n");
    }
}

// Text before the declaration hides it: the file is read as UTF-8, and a
// save would write the declaration first, which the next read takes for
// the encoding. Such a save is refused and the file kept, in any encoding.
TEST_F(SettingsFile, ASaveThatWouldNotReadBackIsRefusedInUtf8TooAndTheFileKept)
{
    std::string xml = DefaultSettingsFileText();
    xml.replace(xml.find("utf-8"), 5, "windows-1252");
    xml = "x" + xml;
    WriteFile(configPath(), xml);
    platform::XmlFile file;
    ASSERT_TRUE(file.Load(configPath()));
    ASSERT_EQ(file.encoding(), platform::XmlFile::Encoding::Utf8);
    // As UTF-8 the "ö" is saved as C3 B6, which a reader going by windows-1252 would take for the
    // two characters "Ã¶".
    platform::SetElementText(file.SelectElement("//ad_autofill_language"), "Sch\xC3\xB6n");
    std::string error;
    EXPECT_FALSE(file.Save(configPath(), &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(ReadFile(configPath()), xml);
    // The same refusal has to reach callers of the one-key function as false.
    EXPECT_FALSE(WriteConfigValue(home(), "ad_autofill_language", "Sch\xC3\xB6n"));
    EXPECT_EQ(ReadFile(configPath()), xml);
}
