/*
 * Gathers failed and cancelled deliveries as comma-ended text entries and builds from them the
 * query and address of the service's error report page.
 */
#include "download/processing/DownloadErrorReport.h"

#include "core/http/UrlText.h"

namespace plenk {

void DownloadErrorList::AddDownloadError(int code, int releaseId, int mediaId, int mediaKind)
{
    // The entry's order is not the parameters': (1, 45, 12, 3) appends "12-3-45-1,".
    m_text += std::to_string(mediaId) + "-" + std::to_string(mediaKind) + "-" + std::to_string(releaseId) + "-" +
              std::to_string(code) + ",";
    ++m_count;
}

std::string DownloadErrorList::ReportQuery(const std::string& agentToken) const
{
    // The commas are cut from a copy, so later entries still join on correctly; an empty list
    // gives an empty value.
    std::string entries = m_text;
    while (!entries.empty() && entries.back() == ',') entries.pop_back();
    // The entries are digits, "-" and ","; the token is encoded like every query value.
    return "?managerToken=" + PercentEncode(agentToken) + "&SerrorQueryString=" + entries;
}

std::string DownloadErrorReportAddress(const ConnectionSettings& connection, const std::string& query)
{
    return connection.protocol + "://" + connection.host + ":" + connection.port +
           "/PLENK.WebApp.Public/Manager/Agent/Tools/DownloadErrorReport.aspx" + query;
}

}  // namespace plenk
