/*
 * Sends CDDB commands as HTTP GET requests and hands the replies to the parsers of the protocol
 * code. CddbSiteFor builds the address that a CddbClient is made with. Query and Read then both go
 * through Send, which opens a new HttpComm for each command, so no connection state is kept
 * between them. A false result comes with a text in `error`, be it from the transport or from the
 * parser.
 */
#include "tools/cddb/CddbClient.h"

#include "core/http/UrlText.h"
#include "core/settings/ConnectionSettings.h"
#include "core/util/AgentVersion.h"

#include <cctype>
#include <cstdlib>
#include <sstream>
#include <unistd.h>

#ifndef PLENK_CDDB_URL_PATTERN
// The "%s" is where CddbSiteFor puts the service name; a build may define another pattern.
#define PLENK_CDDB_URL_PATTERN "http://freedb.%s.org/~cddb/cddb.cgi"
#endif

namespace plenk {

namespace {

constexpr int kProtocolLevel = 6;

// CDDB arguments travel as words joined by "+".
std::string Words(const std::string& text)
{
    // Runs of white space shrink to one "+": "cddb read rock 06019002" becomes
    // "cddb+read+rock+06019002". The "+" is added after the encoding, so it stays a separator.
    std::istringstream in(text);
    std::string word, out;
    while (in >> word) out += (out.empty() ? "" : "+") + PercentEncode(word);
    return out;
}

bool ParseUrl(const std::string& url, CddbSite& site)
{
    const auto schemeEnd = url.find("://");
    if (schemeEnd == std::string::npos) return false;
    const std::string scheme = url.substr(0, schemeEnd);
    if (scheme != "http" && scheme != "https") return false;
    site.secure = scheme == "https";
    const auto pathStart = url.find('/', schemeEnd + 3);
    std::string authority =
        url.substr(schemeEnd + 3, pathStart == std::string::npos ? std::string::npos : pathStart - schemeEnd - 3);
    site.path = pathStart == std::string::npos ? "/" : url.substr(pathStart);
    const auto colon = authority.rfind(':');
    if (colon != std::string::npos && authority.find(']') == std::string::npos) {
        site.port = authority.substr(colon + 1);
        authority.resize(colon);
        if (site.port.empty() || site.port.find_first_not_of("0123456789") != std::string::npos) return false;
    }
    site.host = authority;
    // Send appends its own "?cmd=" to the path, so a path that already has a query, a fragment or
    // a blank is refused.
    return !site.host.empty() && site.path.find_first_of("?# ") == std::string::npos;
}

}  // namespace

bool CddbSiteFor(const std::string& serviceName, CddbSite& site, std::string& error)
{
    site = {};
    const char* fixed = std::getenv("PLENK_CDDB_URL");
    // An empty variable counts as unset. An address without "%s" is used as it is, and the service
    // name is then not checked at all.
    std::string url = fixed && *fixed ? fixed : PLENK_CDDB_URL_PATTERN;
    if (const auto mark = url.find("%s"); mark != std::string::npos) {
        // The name becomes part of a host name: one plain label, lower case.
        std::string name;
        for (char c : serviceName) {
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') {
                error = "the CD service name \"" + serviceName + "\" is not a host label";
                return false;
            }
            name += char(std::tolower(static_cast<unsigned char>(c)));
        }
        if (name.empty()) {
            error = "no CD service name";
            return false;
        }
        url.replace(mark, 2, name);
    }
    // ParseUrl fills `site` as it goes, so after a failure here its fields may be partly set and
    // are not to be used.
    if (!ParseUrl(url, site)) {
        error = "not a CDDB address: " + url;
        return false;
    }
    return true;
}

std::string CddbHello()
{
    char host[256] = {};
    // gethostname gets one byte less than the array, so the zeroed last byte ends even a name that
    // was cut. A failure or an empty name falls back to "localhost", which keeps the greeting at
    // four words.
    if (::gethostname(host, sizeof host - 1) != 0 || !host[0]) std::snprintf(host, sizeof host, "localhost");
    return std::string("plenk ") + host + " PLENKAPP " + kAgentVersion;
}

CddbClient::CddbClient(CddbSite site) : m_site(std::move(site)) {}

bool CddbClient::Send(const std::string& command, std::string& reply, std::string& error)
{
    HttpComm http;
    http.SetProxy(GetConnectionSettings());  // like every other request, never the environment's
    http.m_secure = m_site.secure;
    http.m_timeouts = timeouts;
    http.m_maxReplyBytes = kMaxReplyBytes;
    const std::string query =
        "?cmd=" + Words(command) + "&hello=" + Words(CddbHello()) + "&proto=" + std::to_string(kProtocolLevel);
    // True says only that a reply arrived; whether the service accepted the command is for the
    // parsers to tell from its status code.
    if (!http.Open("PLENKAPP", m_site.host, m_site.port) || !http.SendGetRequest(m_site.path + query, reply)) {
        error = "no reply from " + m_site.host + " to \"" + command + "\"";
        return false;
    }
    return true;
}

bool CddbClient::Query(const CddbDiscQuery& query, std::vector<CddbMatch>& matches, std::string& error,
                       std::size_t* listed)
{
    std::string reply;
    // When Send fails the parser does not run, so `matches` and `*listed` keep their old contents;
    // a reply that cannot be parsed clears them.
    return Send(CddbQueryCommand(query), reply, error) && ParseCddbQueryReply(reply, matches, error, listed);
}

bool CddbClient::Read(const CddbMatch& match, CddbRecord& record, std::string& error)
{
    std::string reply;
    return Send(CddbReadCommand(match), reply, error) && ParseCddbReadReply(reply, record, error);
}

}  // namespace plenk
