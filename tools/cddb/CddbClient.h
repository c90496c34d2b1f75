#pragma once
// CDDB over HTTP: the query and read commands as GET requests to the
// service's CGI, through the program's HTTP client.
#include "core/http/HttpComm.h"
#include "tools/cddb/CddbProtocol.h"

namespace plenk {

struct CddbSite {
    bool secure = false;
    std::string host;
    std::string port;  // empty: the scheme's default
    std::string path;  // "/~cddb/cddb.cgi"
};

// The service's address: PLENK_CDDB_URL when set, else the build's pattern
// (PLENK_CDDB_URL_PATTERN); a "%s" in it becomes the lower-cased service name.
// False for a service name that is not a plain host label, or a bad URL.
bool CddbSiteFor(const std::string& serviceName, CddbSite& site, std::string& error);

// "plenk <host name> PLENKAPP <version>": never the user's log-in.
std::string CddbHello();

class CddbClient final {
public:
    explicit CddbClient(CddbSite site);

    // `listed` (when given): how many matches the reply listed, kept or not.
    bool Query(const CddbDiscQuery& query, std::vector<CddbMatch>& matches, std::string& error,
               std::size_t* listed = nullptr);
    bool Read(const CddbMatch& match, CddbRecord& record, std::string& error);

    static constexpr std::size_t kMaxReplyBytes = std::size_t{1} << 20;
    HttpComm::Timeouts timeouts{10000, 30000, 30000};

private:
    bool Send(const std::string& command, std::string& reply, std::string& error);

    CddbSite m_site;
};

}  // namespace plenk
