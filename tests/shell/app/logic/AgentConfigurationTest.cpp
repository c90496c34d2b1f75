// The configuration reply as the local service sends it, read into the
// settings: permissions, editions, environment, hosts, contact lists and
// the two contact texts.
#include "core/settings/ConnectionSettings.h"
#include "core/settings/SettingsFile.h"
#include "core/webservices/WebServices.h"
#include "shell/app/logic/AgentConfiguration.h"
#include "tests/support/ServiceFixture.h"
#include "tests/support/TempDir.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>

using namespace plenk;
using namespace plenk::test;

namespace {

// Checks how a configuration reply becomes session state, from the web service call to the
// settings, the audio folder and the contact texts. Fixture tests script a reply on the local
// service, fetch it, strip its wrapper and parse it; others hand a document straight to the parser
// or check one rule alone. The parser writes into the AgentSettings it is given and returns the
// rest, so m_settings carries over between parses within a test, and several tests rely on that.
// The last test reloads the settings file over a session's values.
class AgentConfigurationTest : public ServiceTest {
protected:
    void SetUp() override
    {
        ServiceTest::SetUp();
        m_settings.home_folder = m_home.path();
        m_settings.agent_token = kToken;
    }

    // The next configuration reply is the named fixture of the local service.
    void ScriptFixture(const std::string& fixture)
    {
        const nlohmann::json reply = {{"operation", "GetAgentConfiguration"}, {"fixture", fixture}, {"times", 1}};
        long code = 0;
        HttpPost(m_service.baseUrl() + "/__control/reply", reply.dump(), &code);
        // A fatal assertion leaves only this helper, so the caller still goes on to its fetch.
        ASSERT_EQ(code, 200);
    }

    // Takes the path a session takes: scripted reply, fetch by token, wrapper off, parse. The
    // settings change in m_settings, while the returned object holds what has no field there, such
    // as the contact lists and the audio folder. The checks are EXPECT because ASSERT cannot be
    // used in a function that returns a value.
    AgentConfiguration FetchAndParse(const std::string& fixture)
    {
        ScriptFixture(fixture);
        std::string reply;
        EXPECT_EQ(GetAgentConfiguration(kToken, reply), Success);
        return ParseAgentConfigurationOnWorker(RemoveReplyWrapper(reply), "127.0.0.1", m_settings);
    }

    // GoogleTest builds a new fixture object for each test, so the home folder and the settings
    // start fresh every time.
    TempDir m_home;
    AgentSettings m_settings;
};

// Walks the 16 subsets of the four permissions. Bit n of the mask stands for ids[n], and the same
// bit picks both the fixture and the expected flag.
TEST_F(AgentConfigurationTest, EveryPermissionCombinationSetsExactlyItsFlags)
{
    const int ids[] = {78, 80, 82, 83};
    for (int mask = 0; mask < 16; ++mask) {
        std::string fixture = "permissions";
        // Mask 5 has bits 0 and 2 set and gives "permissions-78-82"; mask 0 adds no number and
        // becomes "permissions-none".
        for (int bit = 0; bit < 4; ++bit)
            if (mask & (1 << bit)) fixture += "-" + std::to_string(ids[bit]);
        if (mask == 0) fixture += "-none";
        // The flags of the session before never carry over.
        m_settings.has_permission_78 = m_settings.has_permission_80 = 1;
        m_settings.has_permission_82 = m_settings.has_permission_83 = 1;
        const AgentConfiguration parsed = FetchAndParse(fixture);
        SCOPED_TRACE(fixture);
        EXPECT_TRUE(parsed.parsed);
        EXPECT_EQ(m_settings.has_permission_78, (mask & 1) ? 1 : 0);
        EXPECT_EQ(m_settings.has_permission_80, (mask & 2) ? 1 : 0);
        EXPECT_EQ(m_settings.has_permission_82, (mask & 4) ? 1 : 0);
        EXPECT_EQ(m_settings.has_permission_83, (mask & 8) ? 1 : 0);
        EXPECT_EQ(m_settings.contact_name, "Permission Tester");
    }
}

TEST_F(AgentConfigurationTest, AFullReplyFillsTheSessionAndTheContactTexts)
{
    // A value as if from the settings file, so that the check further down proves the reply's
    // media host replaces it.
    m_settings.devovovar_protocol = "http://settings-file";
    const AgentConfiguration parsed = FetchAndParse("full");
    ASSERT_TRUE(parsed.parsed);
    EXPECT_EQ(m_settings.config_version, 7);
    EXPECT_EQ(m_settings.contact_name, "Dana Tester");
    EXPECT_EQ(parsed.helpUrl, "/PLENK.WebApp.Public/Help/Manager.aspx");
    EXPECT_EQ(m_settings.aspera_key_identity, "upload-key");
    EXPECT_EQ(m_settings.aspera_key_passphrase, "upload-phrase");
    EXPECT_EQ(m_settings.aspera_host, "127.0.0.1:2222");
    EXPECT_EQ(m_settings.aspera_user, "uploader");
    EXPECT_EQ(m_settings.aspera_download_key_identity, "download-key");
    EXPECT_EQ(m_settings.aspera_download_key_passphrase, "download-phrase");
    EXPECT_EQ(m_settings.aspera_download_host, "127.0.0.1:2223");
    EXPECT_EQ(m_settings.aspera_download_user, "downloader");
    EXPECT_EQ(m_settings.web_app_product, "Spots");
    EXPECT_EQ(m_settings.upload_socket_host, "127.0.0.1");
    EXPECT_EQ(m_settings.upload_socket_port, "7001");
    EXPECT_EQ(m_settings.upload_nonprocess_socket_host, "127.0.0.2");
    EXPECT_EQ(m_settings.upload_nonprocess_socket_port, "7002");
    EXPECT_EQ(m_settings.post_process, 1);
    EXPECT_EQ(m_settings.overwrite_file, 1);
    EXPECT_EQ(m_settings.devovovar_protocol, "https://devo.plenk.test");
    EXPECT_EQ(m_settings.devovovar_location_id, 4711);
    EXPECT_EQ(m_settings.product_type_id, 3);
    EXPECT_EQ(m_settings.is_advertising, 1);
    // Product type 3 sets the advertising flag alone; a sum of 0 shows the other three editions
    // are off.
    EXPECT_EQ(m_settings.is_zeph + m_settings.is_holven + m_settings.is_music, 0);
    EXPECT_EQ(m_settings.environment, "PROD");
    // 79 is no permission of ours.
    EXPECT_EQ(m_settings.has_permission_78, 1);
    EXPECT_EQ(m_settings.has_permission_80, 0);
    EXPECT_EQ(m_settings.has_permission_82, 0);
    EXPECT_EQ(m_settings.has_permission_83, 1);
    ASSERT_EQ(parsed.contactLists.size(), 3u);
    EXPECT_EQ(parsed.contactLists[0].name, "Acme");
    EXPECT_EQ(parsed.contactLists[0].number, 12);
    EXPECT_EQ(parsed.contactLists[1].number, 7);
    EXPECT_EQ(parsed.contactLists[2].name, "Cedar");
    EXPECT_EQ(parsed.contactLists[2].number, 3);
    // The session's list is the first one in the reply, 12, and not the lowest number, which would
    // be 3.
    EXPECT_EQ(m_settings.contact_list_id, 12);
    EXPECT_EQ(m_settings.audio_genres, "Rock|Pop|Hip Hop");
    EXPECT_EQ(m_settings.video_genres, "Drama|News");
    // This is 2 to the power 31, one more than a signed 32-bit integer holds, so a narrower field
    // or conversion on the way would fail here.
    EXPECT_EQ(m_settings.max_upload_size, 2147483648LL);
    // "/etc/plenk-audio" lies outside the home and download folders.
    EXPECT_EQ(parsed.audioFolder, m_home.path() + "/data/download/");
    EXPECT_TRUE(m_log.contains("audio folder \"/etc/plenk-audio\" lies outside"));
    // A refused folder must not be created either; the parse falls back to the download folder
    // under the home.
    EXPECT_FALSE(std::filesystem::exists("/etc/plenk-audio"));
    EXPECT_TRUE(m_log.contains("elements not used: NewThing"));

    // Both texts carry the same six values under different element names. This one has a
    // ContactSchema root, while the upload text is a run of elements without a root, so they
    // cannot stand in for each other.
    EXPECT_EQ(BuildContactInfoXml(m_settings),
              "<ContactSchema><SchemaVersion>1</SchemaVersion><AgentVersion>5.0.7.03</AgentVersion>"
              "<AgentType>0</AgentType><AgentTokenID>AB12CD34-5678-90EF-ABCD-1234567890AB</AgentTokenID>"
              "<ContactListID>12</ContactListID><DevovovarLocationID>4711</DevovovarLocationID></ContactSchema>");
    EXPECT_EQ(BuildUploadContactInfoXml(m_settings),
              "<schemaVersion>1</schemaVersion><managerVersion>5.0.7.03</managerVersion><managerType>0</managerType>"
              "<agentToken>AB12CD34-5678-90EF-ABCD-1234567890AB</agentToken><contactListID>12</contactListID>"
              "<devovovarLocationID>4711</devovovarLocationID>");
}

// The full reply is parsed first so that the settings hold values other than the defaults.
// Anything the minimal reply leaves out must then be reset, not merely left alone; the media host
// is the exception.
TEST_F(AgentConfigurationTest, MissingElementsTakeTheirDefaults)
{
    FetchAndParse("full");
    const AgentConfiguration parsed = FetchAndParse("minimal");
    ASSERT_TRUE(parsed.parsed);
    EXPECT_EQ(m_settings.contact_name, "Min Imal");
    EXPECT_EQ(m_settings.max_upload_size, kDefaultMaxUploadSize);
    EXPECT_EQ(m_settings.overwrite_file, 0);
    EXPECT_EQ(m_settings.devovovar_location_id, 0);
    EXPECT_EQ(m_settings.devovovar_protocol, "https://devo.plenk.test");  // kept: the reply named none
    EXPECT_EQ(m_settings.has_permission_78 + m_settings.has_permission_83, 0);
    EXPECT_TRUE(parsed.contactLists.empty());
    EXPECT_EQ(m_settings.contact_list_id, 0);
    EXPECT_EQ(m_settings.product_type_id, 0);
    EXPECT_EQ(m_settings.is_advertising, 0);
    EXPECT_TRUE(m_log.contains("configuration reply without Version, WebsiteHelpUrl"));
    // Without a contact list the element is still written, with 0 as its number.
    EXPECT_NE(BuildContactInfoXml(m_settings).find("<ContactListID>0</ContactListID>"), std::string::npos);
}

// The fetch tells an expired token from other errors by its result, and an error with a code gives
// the same result as one without. In each case the caller's reply string stays empty.
TEST_F(AgentConfigurationTest, AnErrorReplyIsNoConfiguration)
{
    const struct {
        const char* fault;
        WebServiceResult result;
    } cases[] = {{"token_expired", TokenExpired}, {"error", ErrorReply}, {"error:NO_ACCOUNT", ErrorReply}};
    for (const auto& c : cases) {
        scriptFault("GetAgentConfiguration", c.fault);
        std::string reply;
        EXPECT_EQ(GetAgentConfiguration(kToken, reply), c.result) << c.fault;
        EXPECT_TRUE(reply.empty());
    }
    // Handed over anyway, the error document is refused by the parse too.
    EXPECT_FALSE(ParseAgentConfiguration("<Error><ErrorCode>X</ErrorCode></Error>", "h", m_settings).parsed);
}

// Separates documents that are refused (empty, blank, not well formed) from those that parse with
// one bad element. In the second group only that element is dropped, with a log line naming it.
TEST_F(AgentConfigurationTest, BadRepliesFailOrKeepDefaultsWithOneLineEach)
{
    // 200 * 1024 is 204800, the length the log line for ContactName must state.
    const std::string huge(200 * 1024, 'x');
    const struct {
        std::string document;
        bool parsed;
        std::string logLine;
    } cases[] = {
        {"", false, "the configuration reply is empty"},
        {"  \n ", false, "the configuration reply is empty"},
        {"this is no XML", false, "the configuration reply is not XML"},
        {"<AgentConfiguration><ContactName>x</AgentConfiguration>", false, "not XML"},
        {"<AgentConfiguration><ContactName>" + huge + "</ContactName></AgentConfiguration>", true,
         "ContactName is 204800 bytes long"},
        {"<AgentConfiguration><ManagerUploadMaxSize>99999999999999</ManagerUploadMaxSize></AgentConfiguration>", true,
         "ManagerUploadMaxSize \"99999999999999\" is out of range"},
        {"<AgentConfiguration><ContactListIDs><ContactListDetails>NoNumber</ContactListDetails></ContactListIDs>"
         "</AgentConfiguration>",
         true, "contact list \"NoNumber\" has no number"},
    };
    for (const auto& c : cases) {
        // Cleared for each case, so that a line logged by an earlier document cannot satisfy this
        // one.
        m_log.clear();
        // Set before each parse to show that even a refused document clears the permissions of the
        // session before.
        m_settings.has_permission_83 = 1;
        const AgentConfiguration parsed = ParseAgentConfiguration(c.document, "127.0.0.1", m_settings);
        SCOPED_TRACE(c.logLine);
        EXPECT_EQ(parsed.parsed, c.parsed);
        EXPECT_TRUE(m_log.contains(c.logLine)) << m_log.all();
        EXPECT_EQ(m_settings.has_permission_83, 0);
        // The oversized name must not reach the settings, neither whole nor cut to the limit.
        EXPECT_TRUE(m_settings.contact_name.size() < kMaxElementText);
        EXPECT_TRUE(parsed.contactLists.empty());
        if (c.parsed) {
            // A size that is out of range ends up at the same default as a size that is not given.
            EXPECT_EQ(m_settings.max_upload_size, kDefaultMaxUploadSize);
        }
    }
}

TEST_F(AgentConfigurationTest, AnAudioFolderUnderTheHomeOrDownloadFoldersIsUsedAndMade)
{
    TempDir downloads;
    m_settings.audio_download_folder = downloads.path();
    // The first two folders lie under an allowed root and are used as named. The third begins with
    // the home path as text but resolves to a folder beside it, so comparing prefixes without
    // resolving ".." would let it through. "/tmp" is outside both roots, and the last two fall
    // back to the download folder under the home.
    const struct {
        std::string named;
        std::string expected;
    } cases[] = {
        {m_home.path() + "/data/download/label", m_home.path() + "/data/download/label"},
        {downloads.path() + "/audio", downloads.path() + "/audio"},
        {m_home.path() + "/../escape", m_home.path() + "/data/download/"},
        {"/tmp", m_home.path() + "/data/download/"},
    };
    for (const auto& c : cases) {
        const std::string document =
            "<AgentConfiguration><Audio><FileNamePath>" + c.named + "</FileNamePath></Audio></AgentConfiguration>";
        const AgentConfiguration parsed = ParseAgentConfiguration(document, "127.0.0.1", m_settings);
        EXPECT_EQ(parsed.audioFolder, c.expected) << c.named;
        // The folder must exist after the parse, whether it was named or is the fallback.
        EXPECT_TRUE(std::filesystem::is_directory(parsed.audioFolder));
    }
}

TEST(AgentConfigurationRulesTest, EditionFlagsByProductType)
{
    // Types 1, 2, 3 and 5 turn on one edition each; 4 and 7 turn on none.
    const struct {
        int type, zeph, holven, advertising, music;
    } cases[] = {{1, 1, 0, 0, 0}, {2, 0, 1, 0, 0}, {3, 0, 0, 1, 0}, {5, 0, 0, 0, 1}, {4, 0, 0, 0, 0}, {7, 0, 0, 0, 0}};
    for (const auto& c : cases) {
        AgentSettings settings;
        settings.home_folder = std::filesystem::temp_directory_path();
        const std::string document =
            "<AgentConfiguration><ProductTypeID>" + std::to_string(c.type) + "</ProductTypeID></AgentConfiguration>";
        ParseAgentConfiguration(document, "127.0.0.1", settings);
        EXPECT_EQ(settings.is_zeph, c.zeph) << c.type;
        EXPECT_EQ(settings.is_holven, c.holven) << c.type;
        EXPECT_EQ(settings.is_advertising, c.advertising) << c.type;
        EXPECT_EQ(int(settings.is_music), c.music) << c.type;
    }
}

TEST(AgentConfigurationRulesTest, EnvironmentByTheHostsLetters)
{
    // Letters count in either case, but not at the very start of the host: "softserve" has "ft"
    // from its third letter and gives FT, while "ftp" and "QA." begin with theirs and stay PROD.
    // Where both occur, as in "xQAFT", FT wins. An empty host is PROD.
    const struct {
        const char* host;
        const char* environment;
    } cases[] = {{"services.plenk.test", "PROD"},
                 {"softserve.plenk", "FT"},
                 {"QA.plenk.test", "PROD"},
                 {"web-qa.plenk.test", "QA"},
                 {"ftp.plenk.test", "PROD"},
                 {"xQAFT", "FT"},
                 {"", "PROD"}};
    for (const auto& c : cases) EXPECT_EQ(EnvironmentOfHost(c.host), c.environment) << c.host;
}

TEST(AgentConfigurationRulesTest, UploadButtonsByPermissions78And80)
{
    // Here a is permission 78 and b is permission 80. Either one opens upload, tools and scanner;
    // release follows 78 alone and file upload follows 80 alone.
    const struct {
        int a, b;
        bool upload, release, file, tools, scanner;
    } cases[] = {{1, 1, true, true, true, true, true},
                 {1, 0, true, true, false, true, true},
                 {0, 1, true, false, true, true, true},
                 {0, 0, false, false, false, false, false}};
    for (const auto& c : cases) {
        const PermissionButtons b = ButtonsForPermissions(c.a, c.b);
        EXPECT_EQ(b.upload, c.upload);
        EXPECT_EQ(b.release, c.release);
        EXPECT_EQ(b.fileUpload, c.file);
        EXPECT_EQ(b.tools, c.tools);
        EXPECT_EQ(b.scanner, c.scanner);
        // Neither permission brings these two buttons, in any combination.
        EXPECT_FALSE(b.burnWatermark);
        EXPECT_FALSE(b.transcoder);
    }
}

TEST(AgentConfigurationRulesTest, TheServiceWrapperIsRemoved)
{
    // Only the outer string element goes: the XML declaration and the line break after it stay in
    // front of the inner document.
    const std::string reply =
        "<?xml version=\"1.0\"?>\n<string xmlns=\"http://services.plenk.test/\"><A><B>1</B></A></string>";
    EXPECT_EQ(RemoveReplyWrapper(reply), "<?xml version=\"1.0\"?>\n<A><B>1</B></A>");
}

}  // namespace

// The settings file read again during a session (after the preferences were
// saved) keeps what the session's reply set, and only that.
TEST_F(AgentConfigurationTest, AReloadInTheSessionKeepsWhatTheReplySet)
{
    // Points the reload at this test's own home folder.
    setenv("PLENK_HOME", m_home.path().c_str(), 1);
    ASSERT_TRUE(EnsureHomeLayout(m_home.path()));
    // The file's connection would replace the local service's.
    const ConnectionSettings service = GetConnectionSettings();
    // Every reload also puts the local service's connection back, otherwise the later fetches
    // would go to the host in the file.
    const auto reload = [&](const AgentConfiguration& session) {
        const bool loaded = ReloadAgentSettingsInSession(m_settings, session);
        SetConnectionSettings(service);
        return loaded;
    };
    // An empty session keeps nothing, so this first reload yields the file's values alone, the
    // baseline for the comparison below.
    ASSERT_TRUE(reload(AgentConfiguration()));
    const AgentSettings fromFile = m_settings;
    const AgentConfiguration session = FetchAndParse("full");
    ASSERT_TRUE(session.parsed);
    // Every settings-file value the reply changes is one it keeps.
    std::size_t changed = 0;
    for (const SettingKey& key : AllSettingKeys()) {
        // Skips keys the agent does not use and those whose text the reply left as it was in the
        // file.
        if (!(key.users & kAgent) || SettingText(fromFile, key) == SettingText(m_settings, key)) continue;
        ++changed;
        // Keys are matched by address, so a session setting has to point into the same key table
        // that this loop walks.
        const bool kept = std::any_of(session.sessionSettings.begin(), session.sessionSettings.end(),
                                      [&](const SessionSetting& value) { return value.key == &key; });
        EXPECT_TRUE(kept) << key.name;
    }
    // The loop proves that each changed value is kept; equal counts prove that nothing else is,
    // since a kept value that did not change would make the list longer.
    EXPECT_EQ(changed, session.sessionSettings.size());

    // The preferences' save writes the host's media host and a new polling time.
    ASSERT_TRUE(WriteSetting(m_home.path(), SettingKeyOf(&AgentSettings::devovovar_protocol), "media.plenk.test"));
    ASSERT_TRUE(WriteSetting(m_home.path(), SettingKeyOf(&AgentSettings::polling_frequency), "9"));
    ASSERT_TRUE(reload(session));
    // The file now says "media.plenk.test", but the session's value wins. The polling time was not
    // set by the reply, so the newly saved 9 takes effect.
    EXPECT_EQ(m_settings.devovovar_protocol, "https://devo.plenk.test");
    EXPECT_EQ(m_settings.polling_frequency, "9");

    // A session whose reply named no media host runs on the file's.
    const AgentConfiguration without = FetchAndParse("minimal");
    // With nothing to keep, the reload replaces the media host still left in m_settings from the
    // full reply.
    EXPECT_TRUE(without.sessionSettings.empty());
    ASSERT_TRUE(reload(without));
    EXPECT_EQ(m_settings.devovovar_protocol, "media.plenk.test");
    // The environment belongs to the whole process, so the variable would otherwise reach tests
    // that run later.
    unsetenv("PLENK_HOME");
}
