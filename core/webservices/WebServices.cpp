/*
 * Sends the agent's configuration, log-in and update-check calls to the agent service, and builds
 * and opens pages of its web application. Each service call fills a ServiceRequest, sends it with
 * CallService inside RunGuarded, and turns the outcome and the reply text into a small result
 * number. Output strings are written last, after the error check, so a caller's string keeps its
 * old value on other results. The two update checks share AskForUpdate and differ in how they read
 * its text. The browser functions only join settings into an address and open it through a
 * forwarding page.
 */
#include "core/webservices/WebServices.h"

#include "core/http/UrlText.h"
#include "core/log/Log.h"
#include "core/settings/AgentSettings.h"
#include "core/util/ForwardPage.h"
#include "core/util/Utility.h"
#include "core/webservices/WebServiceFrame.h"
#include "platform/process/Spawn.h"
#include "platform/xml/XmlFile.h"

#include <algorithm>
#include <stdexcept>

namespace plenk {
namespace {

#define WS_LOCATION PLENK_LOCATION("WebServices")

// The update checks log the text without the prefix; the other two operations here log the one
// with it.
constexpr char kOpenFailure[] = "WEBSERVICES: Failed to initialize for HTTP Communication.";
constexpr char kOpenFailureNoPrefix[] = "Failed to initialize for HTTP Communication.";

ServiceRequest AgentGet(const std::string& token, const std::string& operation, const char* openFailure,
                        const std::string& requestFailure, const std::string& location)
{
    return MakeServiceRequest(token, kAgentServices, operation, location, openFailure, requestFailure);
}

// The shared steps of the two update checks: the first Response text of
// the first UpdateAction below the root, or the check's result when it ends
// before (3 no connection, 0 failed request, error reply or no Response).
// A reply that is no XML document is logged as the document object logs it
// and raised, so the check's catch-all answers.
struct UpdateResponse {
    // Minus one stands for "no early result, read the text". It cannot clash with a real one,
    // because AskForUpdate ends early only with 3 or 0, so the callers test for >= 0.
    int earlyResult = -1;
    std::string text;
};

UpdateResponse AskForUpdate(const ServiceRequest& request, const char* errorReplyText)
{
    std::string raw;
    CallOutcome outcome = CallService(request, raw);
    // The two failures are kept apart here: 3 tells the caller that the service was out of reach,
    // while a failed request looks the same as "no update". The other two operations in this file
    // turn both into Failure.
    if (outcome == CallOutcome::OpenFailed) return {3, {}};
    if (outcome == CallOutcome::RequestFailed) return {0, {}};
    // Unwrapping has to come before parsing: while the inner markup is still escaped, the parser
    // would read it as plain text and find no UpdateAction element.
    std::string unwrapped = UnwrapReply(raw);
    if (IsErrorReply(unwrapped)) {
        WriteLogError(errorReplyText, WS_LOCATION);
        return {0, {}};
    }
    pugi::xml_document document;
    pugi::xml_parse_result parsed = document.load_string(unwrapped.c_str());
    if (!parsed) {
        // pugixml numbers its parse errors above zero, with zero for success, so the negated
        // status is logged as a negative number: status 5 appears as "bad hr: -5".
        WriteLogFatal(
            "bad hr: " + std::to_string(-static_cast<int>(parsed.status)) + "; error: " + parsed.description(),
            WS_LOCATION);
        // Both checks call this inside RunGuarded, which then answers 0 and writes the check's own
        // fatal line, so an unreadable reply leaves two entries in the log.
        throw std::runtime_error(parsed.description());
    }
    // The path starts at the document, so the star matches the root element and UpdateAction must
    // be its direct child. Without a match the null node gives a null child, so the one test below
    // covers a missing UpdateAction as well as a missing Response.
    pugi::xml_node response = document.select_node("*/UpdateAction").node().child("Response");
    if (!response) return {0, {}};
    return {-1, platform::ElementText(response)};
}

// Masks the agent token wherever an address carries it.
std::string MaskedAddress(std::string address, const std::string& token)
{
    // An empty search text is found at every position, so without this return the loop would keep
    // inserting masks.
    if (token.empty()) return address;
    // The search resumes one character after the start of the last replacement, so the same
    // position is not matched again even if the mask begins like the token.
    for (size_t at = address.find(token); at != std::string::npos; at = address.find(token, at + 1))
        address.replace(at, token.size(), MaskToken(token));
    return address;
}

}  // namespace

WebServiceResult GetAgentConfiguration(std::string agentToken, std::string& reply)
{
    return static_cast<WebServiceResult>(RunGuarded(
        [&] {
            ServiceRequest request = AgentGet(agentToken, "GetAgentConfiguration", kOpenFailure,
                                              "WEBSERVICES: HTTPGET Failed on GetAgentConfiguration", WS_LOCATION);
            request.fields.Add("agentTokenID", agentToken);
            std::string raw;
            if (CallService(request, raw) != CallOutcome::Replied) return int(Failure);
            std::string unwrapped = UnwrapReply(raw);
            if (IsErrorReply(unwrapped)) {
                // An error reply is no configuration: the log-in must not go on with it.
                WriteLogError("WEBSERVICES: GetAgentConfiguration returned an Error Code - " + ErrorCodeOf(unwrapped),
                              WS_LOCATION);
                // ErrorCodeResult can also give Failure for other error codes. Folding those into
                // ErrorReply keeps 3 for calls that got no reply or threw.
                return ErrorCodeResult(unwrapped) == TokenExpired ? int(TokenExpired) : int(ErrorReply);
            }
            reply = unwrapped;
            return int(Success);
        },
        Failure, [] { WriteLogFatal("WEBSERVICES: Failed to Get Contact Details!", WS_LOCATION); }));
}

// An error reply is not sorted by its code here, so an expired token also comes back as
// ErrorReply. The reply is handed over still wrapped; a caller that wants the inner elements has
// to unwrap it.
WebServiceResult AuthenticateServiceManager(std::string managerToken, std::string managerVersion,
                                            std::string managerType, std::string userName, std::string password,
                                            std::string& reply)
{
    return static_cast<WebServiceResult>(RunGuarded(
        [&] {
            ServiceRequest request = AgentGet(managerToken, "AuthenticateServiceManager", kOpenFailure,
                                              "WEBSERVICES: HTTPGET Failed on AuthenticateServiceManager", WS_LOCATION);
            // The password goes in the form body, never into an address.
            request.post = true;
            request.fields.Add("managerToken", managerToken)
                .Add("managerVersion", managerVersion)
                .Add("managerType", managerType)
                .Add("username", userName)
                .Add("password", password);
            std::string raw;
            if (CallService(request, raw) != CallOutcome::Replied) return int(Failure);
            // The reply arrives escaped inside its envelope; IsErrorReply reads both forms.
            if (IsErrorReply(raw)) return int(ErrorReply);
            reply = raw;
            return int(Success);
        },
        Failure, [] { WriteLogFatal("WEBSERVICES: Failed to Authenticate Service Manager!", WS_LOCATION); }));
}

int AgentUpdateAvailable(std::string agentToken, std::string contactInfoXml, std::string agentVersion)
{
    return RunGuarded(
        [&] {
            ServiceRequest request = AgentGet(agentToken, "AgentUpdateAvailable", kOpenFailureNoPrefix,
                                              "WEBSERVICES: HTTPGET Failed on AgentUpdateAvailable", WS_LOCATION);
            request.fields.Add("agentTokenID", agentToken).Add("agentVersion", agentVersion);
            UpdateResponse update =
                AskForUpdate(request, "WEBSERVICES: HTTPGET on AgentUpdateAvailable returned an Error!");
            if (update.earlyResult >= 0) return update.earlyResult;
            // The comparison is exact, letter case included. Any other text, an empty one too,
            // means no update.
            if (update.text == "ForceUpdate") return 2;
            if (update.text == "AutoUpdate") return 1;
            return 0;
        },
        0, [] { WriteLogFatal("WEBSERVICES: Failed to Get AutoUpdate return!", WS_LOCATION); });
}

int CheckForUpdates(std::string agentToken, std::string managerVersion)
{
    return RunGuarded(
        [&] {
            ServiceRequest request = AgentGet(agentToken, "CheckForUpdates", kOpenFailureNoPrefix,
                                              "WEBSERVICES: HTTPGET Failed on CheckForUpdates", WS_LOCATION);
            // Only the version is sent as a field; unlike in AgentUpdateAvailable, the token is
            // not added to the fields.
            request.fields.Add("managerVersion", managerVersion);
            UpdateResponse update = AskForUpdate(request, "WEBSERVICES: HTTPGET on CheckForUpdates returned an Error!");
            if (update.earlyResult >= 0) return update.earlyResult;
            std::string text = update.text;
            // The lambda takes an unsigned char because std::tolower is undefined for the negative
            // values a plain char can hold. "True" and "TRUE" both become "true" and give 2; this
            // check has no result 1.
            std::transform(text.begin(), text.end(), text.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            return text == "true" ? 2 : 0;
        },
        0, [] { WriteLogFatal("WEBSERVICES: Failed to Get AutoUpdate return!", WS_LOCATION); });
}

// Pages 0, 2 and 3 put the agent token into the address, so the result must be masked before it is
// logged. The media and contact list ids matter only for page 2, the help path only for page 3.
std::string PlenkWebPageAddress(int page, const AgentSettings& settings, int mediaId, const std::string& helpPath,
                                int contactListId)
{
    std::string base = settings.protocol + "://" + settings.host + ":" + settings.port;
    switch (page) {
        case 0:
            return base + "/PLENK.WebApp.Public/Manager/Agent/LaunchPage/AgentLaunchPage.aspx?agentTokenID=" +
                   settings.agent_token;
        case 1:
            return base + "/PLENK.WebApp.Public/Frames.aspx";
        case 2:
            return base +
                   "/PLENK.WebApp.Public/Manager/Releases/CreateRelease2.aspx?agentTokenId=" + settings.agent_token +
                   "&contactListID=" + std::to_string(contactListId) + "&mediaID=" + std::to_string(mediaId);
        case 3:
            // The path is joined straight to the port, so it has to begin with a slash: port 8080
            // and "/Help.aspx" give ":8080/Help.aspx?agentTokenID=...".
            return base + helpPath + "?agentTokenID=" + settings.agent_token;
        case 4:
            return base + "/PLENK.WebApp.Public/StaticContent/AppMoreInfo.aspx";
        default:
            return base;
    }
}

int OpenPlenkWebBrowser(int page, const AgentSettings& settings, int mediaId, const std::string& helpPath,
                        int contactListId)
{
    // Declared outside the try block so that the failure message below can still name the address;
    // it is empty if building it threw.
    std::string address;
    try {
        address = PlenkWebPageAddress(page, settings, mediaId, helpPath, contactListId);
        if (page == 0)
            WriteLogDebug("WEBSERVICES: OpenPlenkWebBrowser: Trying to open Browser Page: LIBRARY", WS_LOCATION);
        if (page == 3)
            WriteLogDebug("WEBSERVICES: OpenPlenkWebBrowser: Trying to open Browser Page: HELP", WS_LOCATION);
        // The address carries the agent token: the browser is handed a private
        // page that forwards to it, never the address on its command line.
        const std::string page = WriteForwardPage(address);
        std::string cache;
        // From its declaration above, `page` is the text returned by WriteForwardPage and hides
        // the page number, so tests on the number must stay before it. An empty text skips the
        // start of the browser.
        if (!page.empty() && platform::SpawnDetached({GetDefaultBrowserPath(cache), page})) return 1;
    } catch (...) {
    }
    // Reached when no forwarding page was written, when the browser did not start and after any
    // exception, so all three end in one log line and 0.
    WriteLogDebug("WEBSERVICES: OpenPlenkWebBrowser: Trying to open Browser " +
                      MaskedAddress(address, settings.agent_token) + " failed.",
                  WS_LOCATION);
    return 0;
}

}  // namespace plenk
