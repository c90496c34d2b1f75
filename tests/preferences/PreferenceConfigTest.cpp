/*
 * Exercises loading and saving the preference settings against a real settings file in a temporary
 * home folder. Most cases load into a settings and a secrets object, change a value, save, and
 * then look at the file, the recorded messages or the log. A load that reports failure still fills
 * the settings with defaults, while a failed save must leave the file as it was. Saving also
 * derives the media host from the host and passes the download folder on to the registry file. The
 * remaining cases check the field tables and the small text rules on their own.
 */
#include "core/log/Log.h"
#include "preferences/settings/DownloadDirRegistry.h"
#include "preferences/settings/MediaHostTable.h"
#include "preferences/settings/PreferenceConfig.h"
#include "tests/preferences/PreferenceTestHome.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace plenk;
using plenk::test::ReadFile;
using plenk::test::RunCommand;
using plenk::test::WriteFile;

namespace {

// Names the suite for the cases that need a home folder. GoogleTest builds a new fixture object
// for each of them, so m_messages starts empty every time.
class PreferenceConfig : public plenk::test::PreferenceTestHome {};

// The four names differ, so a result shows which entry matched.
const MediaHostTable kTestHosts{"media-ft.test", "media-qa.test", "media-v5.test", "media-zeph.test"};

// Lines of the canonical form of `a` that are not in `b`'s.
std::string ChangedLines(const std::string& before, const std::string& after)
{
    // Canonical XML evens out differences that carry no meaning, such as attribute order and quote
    // style, so what diff reports is a change of content. The results are written beside the
    // inputs.
    RunCommand("xmlstarlet c14n '" + before + "' > '" + before + ".c14n'");
    RunCommand("xmlstarlet c14n '" + after + "' > '" + after + ".c14n'");
    // Lines marked "<" stand only in the earlier file and ">" only in the later one. The grep
    // drops diff's position lines, and the closing true gives the command a success status even
    // when the files differ.
    return RunCommand("diff '" + before + ".c14n' '" + after + ".c14n' | grep '^[<>]' | sort; true");
}

}  // namespace

TEST(PreferenceFields, CoverTheDialogsKeysInBothOrders)
{
    // Three fields are missing from the load order, 113 against 110, and the two lists begin with
    // different keys. Adding a field means adjusting these counts on purpose.
    EXPECT_EQ(PreferenceFields().size(), 113u);
    EXPECT_EQ(PreferenceLoadOrder().size(), 110u);
    EXPECT_EQ(PreferenceLoadOrder().front()->key->name, "show_plenk_website");
    EXPECT_EQ(PreferenceLoadOrder().back()->key->name, "run_fieldDominance_test");
    EXPECT_EQ(PreferenceFields().front().key->name, "session_user_login");
    int members = 0;
    for (const PreferenceField& field : PreferenceFields()) {
        // A field holding std::monostate has no member in the settings to read into or write from;
        // one of the 113 is like that.
        if (!std::holds_alternative<std::monostate>(field.member)) ++members;
        EXPECT_TRUE(field.key->users & (kPrefs | kPrefsSaveOnly)) << field.key->name;
    }
    EXPECT_EQ(members, 112);
}

// Only keep_days_log may differ after an untouched load and save. The save shortens it in the
// caller's settings as well as in the file, so both hold "14" afterwards.
TEST_F(PreferenceConfig, SaveAfterLoadChangesOnlyTheNormalisedKeepDaysLog)
{
    SetConfigText("keep_days_log", "14 Days");
    RunCommand("cp '" + configPath() + "' '" + home() + "/before.xml'");
    PreferenceSettings settings;
    PreferenceSecrets secrets;
    ASSERT_TRUE(LoadPreferenceSettings(home(), settings, secrets, Recorder()));
    EXPECT_EQ(settings.keep_days_log, "14 Days");
    ASSERT_TRUE(SavePreferenceSettings(home(), settings, secrets, ShippedMediaHostTable(), Recorder()));
    EXPECT_TRUE(m_messages.empty());
    EXPECT_EQ(settings.keep_days_log, "14");
    EXPECT_EQ(ChangedLines(home() + "/before.xml", configPath()),
              "<   <keep_days_log>14 Days</keep_days_log>\n"
              ">   <keep_days_log>14</keep_days_log>\n");
    struct stat st {};
    ASSERT_EQ(::stat(configPath().c_str(), &st), 0);
    // The saved file may be read and written by its owner, with no access for group or others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// The order of the table decides when several environments fit: "qa-ft" contains both marks and
// gets the ft entry. "www" shares the v5 entry, the comparison minds case, so "QA" is not
// recognised, and a host without a match is returned as it is.
TEST(MediaHost, FirstMatchingEnvironmentElseTheHost)
{
    struct Case {
        const char* host;
        const char* injected;
    } cases[] = {
        {"ftp.plenk.test", "media-ft.test"},   {"qa.plenk.test", "media-qa.test"},
        {"qa-ft.plenk.test", "media-ft.test"}, {"www.plenk.test", "media-v5.test"},
        {"v5.plenk.test", "media-v5.test"},    {"zeph.plenk.test", "media-zeph.test"},
        {"services.test", "services.test"},    {"", ""},
        {"QA.plenk.test", "QA.plenk.test"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DeriveMediaHost(c.host, kTestHosts), c.injected) << c.host;
        // The shipped table is empty: every host gives itself.
        EXPECT_EQ(DeriveMediaHost(c.host, ShippedMediaHostTable()), c.host) << c.host;
    }
}

// The media host is derived only when the host being saved differs from the one in the file. A
// value put there by other means therefore survives later saves that leave the host alone.
TEST_F(PreferenceConfig, SaveWritesTheDerivedMediaHost)
{
    PreferenceSettings settings;
    PreferenceSecrets secrets;
    ASSERT_TRUE(LoadPreferenceSettings(home(), settings, secrets, Recorder()));
    settings.host = "qa.plenk.test";
    ASSERT_TRUE(SavePreferenceSettings(home(), settings, secrets, kTestHosts, Recorder()));
    EXPECT_EQ(ConfigText("devovovar_protocol"), "media-qa.test");
    EXPECT_EQ(ConfigText("host"), "qa.plenk.test");
    // Saved again with the same host, the file's media host stays.
    SetConfigText("devovovar_protocol", "cdn.elsewhere.test");
    // Changing an unrelated value shows that the second save really wrote the file and still left
    // the media host alone.
    settings.polling_frequency = "30";
    ASSERT_TRUE(SavePreferenceSettings(home(), settings, secrets, kTestHosts, Recorder()));
    EXPECT_EQ(ConfigText("devovovar_protocol"), "cdn.elsewhere.test");
    EXPECT_EQ(ConfigText("polling_frequency"), "30");
}

// Only a number at the start is kept, so "14 Days" gives "14", and a text without one gives an
// empty result.
TEST(KeepDaysLog, CutToItsNumber)
{
    EXPECT_EQ(CutKeepDaysLog("14 Days"), "14");
    EXPECT_EQ(CutKeepDaysLog("7 Days"), "7");
    EXPECT_EQ(CutKeepDaysLog("30"), "30");
    EXPECT_EQ(CutKeepDaysLog("Days"), "");
    EXPECT_EQ(CutKeepDaysLog(""), "");
}

// The load does not need web_root and succeeds, but the save does and must stop before anything is
// written. The host and the audio folder are changed first so that there is something to write to
// both the file and the registry, and a partial save would show.
TEST_F(PreferenceConfig, MissingWebRootFailsTheSaveWithoutTouchingFileOrRegistry)
{
    RemoveConfigKey("web_root");
    RunCommand("mkdir -p '" + home() + "/xdg/PLENKAPP'");
    WriteFile(UserRegistryPath(), "[Software\\PLENKAPP\\DownloadDir]\n@=/old/folder\n");
    const std::string registryBefore = ReadFile(UserRegistryPath());
    const std::string fileBefore = ReadFile(configPath());
    RunCommand("cp '" + configPath() + "' '" + home() + "/before.xml'");

    PreferenceSettings settings;
    PreferenceSecrets secrets;
    EXPECT_TRUE(LoadPreferenceSettings(home(), settings, secrets, Recorder()));
    settings.host = "changed.plenk.test";
    settings.audio_download_folder = home() + "/video";
    plenk::test::LogCapture log;
    EXPECT_FALSE(SavePreferenceSettings(home(), settings, secrets, ShippedMediaHostTable(), Recorder()));
    EXPECT_TRUE(log.contains("ERROR No such section in the config file: //web_root @./DlgPreference.cpp; line:2029"))
        << log.all();
    EXPECT_EQ(m_messages, std::vector<std::string>{"Error trying to write config data.\nThe settings file " +
                                                   configPath() + " has no entry web_root."});
    // Starting from -1 keeps a command that did not run from passing as cmp's 0, which means the
    // two files are identical byte for byte.
    int status = -1;
    RunCommand("cmp -s '" + home() + "/before.xml' '" + configPath() + "'", &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(ReadFile(configPath()), fileBefore);
    EXPECT_EQ(ReadFile(UserRegistryPath()), registryBefore);
}

// A file refused as a whole when the save changes none of its values: the
// log says so and names the file and why, not some key of the page.
TEST_F(PreferenceConfig, RefusedFileWithNothingChangedIsNamedInTheLog)
{
    std::string text = ReadFile(configPath());
    // Only the encoding's name in the XML declaration is exchanged. The content still loads, but
    // the save would have to convert to an encoding it does not know.
    text.replace(text.find("utf-8"), 5, "X-PLENK-UNKNOWN");
    WriteFile(configPath(), text);
    PreferenceSettings settings;
    PreferenceSecrets secrets;
    ASSERT_TRUE(LoadPreferenceSettings(home(), settings, secrets, Recorder()));
    plenk::test::LogCapture log;
    EXPECT_FALSE(SavePreferenceSettings(home(), settings, secrets, ShippedMediaHostTable(), Recorder()));
    const std::string why = "the settings file " + configPath() +
                            " could not be written: the file declares the encoding X-PLENK-UNKNOWN, which this "
                            "program cannot convert: it is not saved, so that it stays as it was";
    EXPECT_TRUE(log.contains("ERROR exception while trying to store the settings: " + why +
                             " @./DlgPreference.cpp; "
                             "line:3177"))
        << log.all();
    EXPECT_FALSE(log.contains("in section")) << log.all();
    // The message box reuses the reason from the log as a sentence of its own: the first letter is
    // replaced by a capital and a full stop is added.
    EXPECT_EQ(m_messages, std::vector<std::string>{"Error trying to write config data.\nT" + why.substr(1) + "."});
    EXPECT_EQ(ReadFile(configPath()), text);
}

// The key is created beforehand because the save updates an existing one and makes none. The
// registry gets the audio folder even though no setting was edited, so it follows the save and not
// a change of the folder.
TEST_F(PreferenceConfig, RegistryFollowsOnlyASavedFileAndOnlyWhereTheKeyExists)
{
    RunCommand("mkdir -p '" + home() + "/xdg/PLENKAPP'");
    WriteFile(UserRegistryPath(), "[Software\\PLENKAPP\\DownloadDir]\n@=/old/folder\n");
    PreferenceSettings settings;
    PreferenceSecrets secrets;
    ASSERT_TRUE(LoadPreferenceSettings(home(), settings, secrets, Recorder()));
    ASSERT_TRUE(SavePreferenceSettings(home(), settings, secrets, ShippedMediaHostTable(), Recorder()));
    EXPECT_NE(ReadFile(UserRegistryPath()).find("@=" + home() + "/audio"), std::string::npos);
    // The machine hive has no such key: nothing is created there.
    EXPECT_EQ(RunCommand("test -e '" + home() + "/machine-registry.ini' && echo exists"), "");
}

TEST_F(PreferenceConfig, StoreDownloadDirCreatesNoKey)
{
    // Neither registry file exists here, so ls must find nothing to print; its complaints about
    // the absent paths are thrown away.
    StoreDownloadDirInRegistry("/srv/new");
    EXPECT_EQ(RunCommand("ls '" + home() + "/xdg/PLENKAPP' '" + home() + "/machine-registry.ini' 2>/dev/null"), "");
}

TEST_F(PreferenceConfig, MissingKeyGetsItsDefaultAndTheLoadReportsIt)
{
    SetConfigText("show_ballon_alerts", "no");
    RemoveConfigKey("show_plenk_website");
    RemoveConfigKey("keep_days_log");
    PreferenceSettings settings;
    PreferenceSecrets secrets;
    // A value other than the default is put in first, to show that the load overwrites it for a
    // missing key and does not leave what the caller had.
    settings.show_plenk_website = 7;
    plenk::test::LogCapture log;
    EXPECT_FALSE(LoadPreferenceSettings(home(), settings, secrets, Recorder()));
    EXPECT_EQ(settings.show_plenk_website, 0);
    EXPECT_EQ(settings.keep_days_log, "14");
    // The default is 1, so a 0 proves that the file's "no" was taken.
    EXPECT_EQ(settings.show_ballon_alerts, 0);  // read past the missing key
    EXPECT_EQ(settings.run_fieldDominance_test, 1);
    // One log entry for each of the two missing keys, and no message to the user.
    EXPECT_EQ(log.lines().size(), 2u) << log.all();
    EXPECT_TRUE(log.contains("No such section in the config file: //show_plenk_website")) << log.all();
    EXPECT_TRUE(m_messages.empty());
}

// The three contents are text that is not XML, XML that breaks off, and an empty file. In the
// second a host can be made out, but the settings still get the default host: nothing is taken
// from a file that does not parse as a whole.
TEST_F(PreferenceConfig, UnreadableFileGivesDefaultsAndItsMessage)
{
    for (const char* bytes : {"not xml at all", "<config><host>x</host>", ""}) {
        WriteFile(configPath(), bytes);
        m_messages.clear();
        PreferenceSettings settings;
        PreferenceSecrets secrets;
        plenk::test::LogCapture log;
        EXPECT_FALSE(LoadPreferenceSettings(home(), settings, secrets, Recorder()));
        EXPECT_EQ(m_messages, std::vector<std::string>{"Error trying to load config data."});
        EXPECT_TRUE(log.contains("FATAL error loading xml from: " + configPath() + " @./DlgPreference.cpp; line:570"));
        EXPECT_EQ(settings.host, "services.plenk.test");
        EXPECT_EQ(settings.show_ballon_alerts, 1);
        EXPECT_EQ(settings.download_buffer_size, 3);
        // A save over such a file writes nothing.
        m_messages.clear();
        // The defaults now in memory must not replace the damaged file, whose bytes stay available
        // to whoever repairs it.
        EXPECT_FALSE(SavePreferenceSettings(home(), settings, secrets, ShippedMediaHostTable(), Recorder()));
        EXPECT_EQ(ReadFile(configPath()), bytes);
    }
}

// A folder that already exists is written as given, and an empty one stays empty. One that the
// save first has to create, or cannot create because its parents are missing, is replaced in the
// file by data/download under the home folder.
TEST_F(PreferenceConfig, DownloadFolderCreatedNowOrUnmakeableGivesTheHomeDownloadFolder)
{
    struct Case {
        std::string folder;
        std::string written;
    } cases[] = {
        {home() + "/audio", home() + "/audio"},
        {home() + "/fresh", home() + "/data/download"},
        {home() + "/no/such/parent", home() + "/data/download"},
        {"", ""},
    };
    for (const Case& c : cases) {
        PreferenceSettings settings;
        PreferenceSecrets secrets;
        ASSERT_TRUE(LoadPreferenceSettings(home(), settings, secrets, Recorder()));
        settings.audio_download_folder = c.folder;
        // The folder must be absent before the save, or the case would test an existing folder
        // instead of a newly created one.
        RunCommand("rm -rf '" + home() + "/fresh'");
        ASSERT_TRUE(SavePreferenceSettings(home(), settings, secrets, ShippedMediaHostTable(), Recorder()));
        EXPECT_EQ(ConfigText("audio_download_folder"), c.written) << c.folder;
        // The replacement goes to the file alone; the caller's settings keep the folder that was
        // asked for.
        EXPECT_EQ(settings.audio_download_folder, c.folder);
    }
}
