/*
 * Turns the service's configuration reply into agent settings and builds the contact XML sent with
 * them. ParseAgentConfiguration checks the reply first, then reads it in two ways: simple values
 * by text search through TextReader, nested ones (audio folder, permissions, contact lists) from
 * the parsed document. What belongs in the settings is written there, the rest is returned in the
 * result. Values that replace one from the settings file are also recorded in that result, so
 * ReloadAgentSettingsInSession can put them back after a reload. The home and download folders
 * must be in the settings before parsing.
 */
#include "shell/app/logic/AgentConfiguration.h"

#include "core/log/Log.h"
#include "core/settings/SettingsFile.h"
#include "core/util/AgentVersion.h"
#include "core/util/PathSafety.h"
#include "core/util/Utility.h"
#include "core/webservices/WebServiceFrame.h"
#include "platform/xml/XmlFile.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <filesystem>
#include <future>
#include <set>

namespace plenk {
namespace {

constexpr char kUnit[] = "AgentConfiguration";

// The elements read by text search, in the order they are read.
constexpr const char* kTextElements[] = {
    "Version",
    "ContactName",
    "WebsiteHelpUrl",
    "AsperaPublicKeyIdentity",
    "AsperaPublicKeyPassphrase",
    "AsperaHost",
    "AsperaUser",
    "AsperaDownloadPublicKeyIdentity",
    "AsperaDownloadPublicKeyPassphrase",
    "AsperaDownloadHost",
    "AsperaDownloadUser",
    "WebAppProduct",
    "UploadSocketHost2",
    "UploadSocketPort2",
    "UploadNonProcessSocketHost",
    "UploadNonProcessSocketPort",
    "PostProcess",
    "OverwriteFile",
    "ManagerDevoVovarHostURl",
    "ManagerDevoVovarLocationID",
    "ProductTypeID",
    "AudioGenre",
    "VideoGenre",
    "ManagerUploadMaxSize",
};
// Read from the parsed document, not by text search. They are listed so that LogMissingAndUnknown
// does not report them as unused.
constexpr const char* kDocumentElements[] = {"Audio", "Permissions", "ContactListIDs"};

// True for an empty string as well, since all_of holds when there is nothing to test.
bool IsBlank(const std::string& text)
{
    return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c); });
}

bool EqualsTrue(const std::string& text)
{
    std::string lower = text;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower == "true";
}

// Reads the elements of the document by plain text search, as the service
// writes them; a value too long to be meant is taken as absent.
class TextReader final {
public:
    explicit TextReader(const std::string& document) : m_document(document) {}

    // Searches for the bare opening tag, so an element written with attributes or as a
    // self-closing tag counts as absent.
    bool Has(const std::string& element) const { return Contains(m_document, "<" + element + ">"); }

    // An overlong value comes back empty, so callers handle it just as they handle an element
    // without text.
    std::string Text(const std::string& element)
    {
        std::string text = TextBetween(m_document, "<" + element + ">", "</" + element + ">");
        if (text.size() > kMaxElementText) {
            WriteLogError("PLENK Manager: configuration reply: " + element + " is " + std::to_string(text.size()) +
                              " bytes long; its default is kept",
                          PLENK_LOCATION(kUnit));
            return {};
        }
        return text;
    }

    int Number(const std::string& element) { return DecimalValue(Text(element)); }

private:
    // A reference, not a copy: the document string must outlive the reader.
    const std::string& m_document;
};

// Only writes debug lines and changes no setting. Missing names are searched for in the whole
// text, while unknown ones are looked for only among the root's direct children, so nested
// elements are not reported. An element that is newly read by the parser has to be added to one of
// the two lists above, or it is logged as not used.
void LogMissingAndUnknown(const std::string& document, const pugi::xml_node& root)
{
    std::string missing;
    for (const char* element : kTextElements)
        if (!Contains(document, std::string("<") + element + ">"))
            missing += std::string(missing.empty() ? "" : ", ") + element;
    if (!missing.empty())
        WriteLogDebug("PLENK Manager: configuration reply without " + missing + "; defaults used",
                      PLENK_LOCATION(kUnit));

    std::set<std::string> known(std::begin(kTextElements), std::end(kTextElements));
    known.insert(std::begin(kDocumentElements), std::end(kDocumentElements));
    std::string unknown;
    for (const pugi::xml_node& child : root.children()) {
        // Comments and text between the elements are nodes too and are passed over.
        if (child.type() != pugi::node_element || known.count(child.name())) continue;
        unknown += std::string(unknown.empty() ? "" : ", ") + child.name();
    }
    if (!unknown.empty())
        WriteLogDebug("PLENK Manager: configuration reply elements not used: " + unknown, PLENK_LOCATION(kUnit));
}

// The one node a path selects, or a null node when it selects none or several.
pugi::xml_node SingleNode(const pugi::xml_document& document, const char* path)
{
    const pugi::xpath_node_set nodes = document.select_nodes(path);
    // A null node is harmless in pugixml: its children form an empty range and it tests as false,
    // so callers need no check before looping over it.
    return nodes.size() == 1 ? nodes.first().node() : pugi::xml_node();
}

bool IsAllowedAudioFolder(const std::string& folder, const AgentSettings& settings)
{
    // An empty root is passed over, so a download folder that is not set cannot match.
    for (const std::string* root :
         {&settings.home_folder, &settings.audio_download_folder, &settings.video_download_folder})
        if (!root->empty() && IsPathInside(*root, folder)) return true;
    return false;
}

// Starts from the default and replaces it only with a folder the reply may name. With the home
// folder /home/u the default is /home/u/data/download/. The folder is created on the way.
std::string AudioFolder(const pugi::xml_document& document, const AgentSettings& settings)
{
    std::string folder = settings.home_folder + "/data/download/";
    if (const pugi::xml_node audio = SingleNode(document, "*/Audio")) {
        if (const pugi::xml_node path = audio.child("FileNamePath")) {
            const std::string named = platform::ElementText(path);
            // The longest path taken is 4095 bytes; the log line below quotes at most 256 of them.
            if (!named.empty() && named.size() < 4096 && IsAllowedAudioFolder(named, settings))
                folder = named;
            else
                WriteLogError("PLENK Manager: configuration reply: audio folder \"" + named.substr(0, 256) +
                                  "\" lies outside the home and download folders; ignored",
                              PLENK_LOCATION(kUnit));
        }
    }
    std::error_code error;
    // The overload with an error code reports failure without throwing, and a folder that exists
    // already is no error.
    std::filesystem::create_directories(folder, error);
    if (error) return settings.home_folder + "/data/download";
    return folder;
}

void ReadPermissions(const pugi::xml_document& document, AgentSettings& settings)
{
    // Cleared first, because the loop only ever sets flags. A reply naming 78 and 83 leaves
    // exactly those two at 1, and a missing or repeated Permissions element leaves all four at 0.
    settings.has_permission_78 = settings.has_permission_80 = 0;
    settings.has_permission_82 = settings.has_permission_83 = 0;
    const pugi::xml_node permissions = SingleNode(document, "*/Permissions");
    for (const pugi::xml_node& id : permissions.children("PermissionID")) {
        switch (DecimalValue(platform::ElementText(id))) {
            case 78:
                settings.has_permission_78 = 1;
                break;
            case 80:
                settings.has_permission_80 = 1;
                break;
            case 82:
                settings.has_permission_82 = 1;
                break;
            case 83:
                settings.has_permission_83 = 1;
                break;
            default:
                break;
        }
    }
}

std::vector<ContactList> ReadContactLists(const pugi::xml_document& document)
{
    std::vector<ContactList> lists;
    const pugi::xml_node ids = SingleNode(document, "*/ContactListIDs");
    for (const pugi::xml_node& details : ids.children("ContactListDetails")) {
        // Further entries are dropped without a log line once the limit is reached.
        if (lists.size() == kMaxContactLists) break;
        const std::string text = platform::ElementText(details);
        // The first blank divides the entry: "abc 42" gives the text "abc" and the number 42.
        const auto blank = text.find(' ');
        if (blank == std::string::npos || text.size() > kMaxElementText) {
            WriteLogError("PLENK Manager: configuration reply: contact list \"" + text.substr(0, 256) +
                              "\" has no number; skipped",
                          PLENK_LOCATION(kUnit));
            continue;
        }
        lists.push_back({text.substr(0, blank), DecimalValue(text.substr(blank + 1))});
    }
    return lists;
}

// Each flag is assigned, not just set, so those of an earlier product type are cleared. At most
// one is true; a type such as 0 or 4 leaves all four false.
void SetEditionFlags(AgentSettings& settings)
{
    const int type = settings.product_type_id;
    settings.is_zeph = type == 1;
    settings.is_holven = type == 2;
    settings.is_advertising = type == 3;
    settings.is_music = type == 5;
}

// Whole gibibytes; a number too big for 64 bits keeps the default.
std::int64_t MaxUploadSize(const std::string& text)
{
    if (text.empty()) return kDefaultMaxUploadSize;
    const int gibibytes = DecimalValue(text);
    // The two ends of the int range are taken to mean a number that did not fit, so neither can be
    // used as a size.
    if (gibibytes == INT_MAX || gibibytes == INT_MIN) {
        WriteLogError("PLENK Manager: configuration reply: ManagerUploadMaxSize \"" + text.substr(0, 64) +
                          "\" is out of range; the default is kept",
                      PLENK_LOCATION(kUnit));
        return kDefaultMaxUploadSize;
    }
    // Widened before multiplying, since 2 GiB already overflows a 32-bit int. A reply of 5 gives
    // 5368709120 bytes.
    return static_cast<std::int64_t>(gibibytes) * 1073741824LL;
}

// A settings-file value replaced for the session, noted so that a reload of
// the file keeps it.
void SetForSession(AgentSettings& settings, AgentConfiguration& result, TextSetting field, const std::string& text)
{
    settings.*field = text;
    // Keeps a pointer to the key, so the key has to live as long as the result.
    result.sessionSettings.push_back({&SettingKeyOf(field), text});
}

}  // namespace

std::string RemoveReplyWrapper(const std::string& reply)
{
    std::string text = reply;
    const std::string open = std::string("<string xmlns=\"") + kServiceNamespace + "\">";
    for (const std::string& tag : {open, std::string("</string>")}) {
        // The search goes on from the same position after each erase, because the text behind the
        // tag has moved up to it. Every occurrence goes; a reply without the wrapper comes back
        // unchanged.
        for (auto at = text.find(tag); at != std::string::npos; at = text.find(tag, at)) text.erase(at, tag.size());
    }
    return text;
}

// Case does not matter, and FT is tested before QA, so a host containing both is FT. The search
// begins at the second character: "webqa" gives QA, while "qa" alone gives PROD.
std::string EnvironmentOfHost(const std::string& host)
{
    std::string lower = host;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    const auto after = [&](const char* pair) {
        const auto at = lower.find(pair, 1);
        return at != std::string::npos;
    };
    if (after("ft")) return "FT";
    if (after("qa")) return "QA";
    return "PROD";
}

// On an empty, malformed or error reply this returns early, with only the permissions and the
// contact list number reset; the other settings keep their values. Callers tell the cases apart by
// the result's parsed flag, which is set at the very end.
AgentConfiguration ParseAgentConfiguration(const std::string& document, const std::string& serviceHost,
                                           AgentSettings& settings)
{
    AgentConfiguration result;
    // A reply of an earlier session never survives into this one.
    settings.has_permission_78 = settings.has_permission_80 = settings.has_permission_82 = settings.has_permission_83 =
        0;
    settings.contact_list_id = 0;

    if (IsBlank(document)) {
        WriteLogError("PLENK Manager: the configuration reply is empty", PLENK_LOCATION(kUnit));
        return result;
    }
    pugi::xml_document dom;
    const pugi::xml_parse_result load = dom.load_string(document.c_str());
    if (!load || !dom.document_element()) {
        WriteLogError(std::string("PLENK Manager: the configuration reply is not XML: ") + load.description(),
                      PLENK_LOCATION(kUnit));
        return result;
    }
    // An error reply can be well-formed XML, so passing the parser is not enough.
    if (IsErrorReply(document)) {
        WriteLogError("PLENK Manager: the configuration reply is an error reply", PLENK_LOCATION(kUnit));
        return result;
    }
    LogMissingAndUnknown(document, dom.document_element());

    TextReader reply(document);
    settings.config_version = reply.Number("Version");
    result.audioFolder = AudioFolder(dom, settings);
    settings.contact_list_id = 0;
    settings.contact_name = reply.Text("ContactName");
    result.helpUrl = reply.Text("WebsiteHelpUrl");
    settings.aspera_key_identity = reply.Text("AsperaPublicKeyIdentity");
    settings.aspera_key_passphrase = reply.Text("AsperaPublicKeyPassphrase");
    settings.aspera_host = reply.Text("AsperaHost");
    settings.aspera_user = reply.Text("AsperaUser");
    settings.aspera_download_key_identity = reply.Text("AsperaDownloadPublicKeyIdentity");
    settings.aspera_download_key_passphrase = reply.Text("AsperaDownloadPublicKeyPassphrase");
    settings.aspera_download_host = reply.Text("AsperaDownloadHost");
    settings.aspera_download_user = reply.Text("AsperaDownloadUser");
    settings.web_app_product = reply.Text("WebAppProduct");
    settings.upload_socket_host = reply.Text("UploadSocketHost2");
    settings.upload_socket_port = reply.Text("UploadSocketPort2");
    settings.upload_nonprocess_socket_host = reply.Text("UploadNonProcessSocketHost");
    settings.upload_nonprocess_socket_port = reply.Text("UploadNonProcessSocketPort");
    // An absent element gives an empty text, which is not "true", so the flag becomes false.
    settings.post_process = EqualsTrue(reply.Text("PostProcess"));
    settings.overwrite_file = reply.Has("OverwriteFile") && EqualsTrue(reply.Text("OverwriteFile"));
    const std::string devovovarHost = reply.Text("ManagerDevoVovarHostURl");
    // An empty value leaves the one from the settings file in place and records nothing for a
    // reload.
    if (!devovovarHost.empty()) SetForSession(settings, result, &AgentSettings::devovovar_protocol, devovovarHost);
    const std::string location = reply.Text("ManagerDevoVovarLocationID");
    settings.devovovar_location_id = location.empty() ? 0 : DecimalValue(location);
    settings.product_type_id = reply.Number("ProductTypeID");
    // Must follow the line above, as the flags are derived from the product type just read.
    SetEditionFlags(settings);
    settings.environment = EnvironmentOfHost(serviceHost);

    ReadPermissions(dom, settings);
    result.contactLists = ReadContactLists(dom);
    // The first list of the reply becomes the current one; 0 stands for none.
    settings.contact_list_id = result.contactLists.empty() ? 0 : result.contactLists.front().number;

    settings.audio_genres = UnescapeXmlText(reply.Text("AudioGenre"));
    settings.video_genres = UnescapeXmlText(reply.Text("VideoGenre"));
    settings.max_upload_size = MaxUploadSize(reply.Text("ManagerUploadMaxSize"));
    result.parsed = true;
    return result;
}

// Runs the parser on a thread of its own and blocks until it is done, which is why the lambda may
// capture by reference. An exception thrown by the parser reaches the caller through get.
AgentConfiguration ParseAgentConfigurationOnWorker(const std::string& document, const std::string& serviceHost,
                                                   AgentSettings& settings)
{
    // The caller waits: nothing else touches the settings meanwhile.
    return std::async(std::launch::async, [&] { return ParseAgentConfiguration(document, serviceHost, settings); })
        .get();
}

bool ReloadAgentSettingsInSession(AgentSettings& settings, const AgentConfiguration& session)
{
    const bool loaded = LoadAgentSettings(settings);
    // Has to come after the load, which would otherwise overwrite the session's values. It runs
    // even when the load failed, and the caller still learns of the failure.
    for (const SessionSetting& value : session.sessionSettings) SetSettingFromText(settings, *value.key, value.text);
    return loaded;
}

// Call it after parsing, which fills in the list and location numbers used here.
std::string BuildContactInfoXml(const AgentSettings& settings)
{
    return std::string("<ContactSchema><SchemaVersion>1</SchemaVersion><AgentVersion>") + kAgentVersion +
           "</AgentVersion><AgentType>0</AgentType><AgentTokenID>" + settings.agent_token +
           "</AgentTokenID><ContactListID>" + std::to_string(settings.contact_list_id) +
           "</ContactListID><DevovovarLocationID>" + std::to_string(settings.devovovar_location_id) +
           "</DevovovarLocationID></ContactSchema>";
}

// Carries the same values as BuildContactInfoXml under differently spelled element names and
// without a root element, so it is a fragment to be placed inside another document.
std::string BuildUploadContactInfoXml(const AgentSettings& settings)
{
    return std::string("<schemaVersion>1</schemaVersion><managerVersion>") + kAgentVersion +
           "</managerVersion><managerType>0</managerType><agentToken>" + settings.agent_token +
           "</agentToken><contactListID>" + std::to_string(settings.contact_list_id) +
           "</contactListID><devovovarLocationID>" + std::to_string(settings.devovovar_location_id) +
           "</devovovarLocationID>";
}

// Takes nothing from the reply, and ParseAgentConfiguration leaves these flags alone, so either
// may run first.
void SetFixedSessionFlags(AgentSettings& settings)
{
    settings.session_flag_1 = 1;
    settings.session_flag_2 = 1;
    settings.session_flag_3 = 0;
    settings.session_flag_4 = 1;
}

// Only the value 1 grants anything. With 78 at 1 and 80 at 0, upload, tools, scanner and release
// are on and fileUpload is off.
PermissionButtons ButtonsForPermissions(int permission78, int permission80)
{
    PermissionButtons buttons;
    const bool any = permission78 == 1 || permission80 == 1;
    buttons.upload = buttons.tools = buttons.scanner = any;
    buttons.release = permission78 == 1;
    buttons.fileUpload = permission80 == 1;
    return buttons;
}

}  // namespace plenk
