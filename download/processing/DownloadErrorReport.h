#pragma once
#include "core/settings/ConnectionSettings.h"

#include <string>

namespace plenk {

// Entry codes of the download error list.
enum DownloadErrorCode { kDownloadErrorFailed = 1, kDownloadErrorCancelled = 4 };

// The deliveries that failed or were cancelled during the session, as the
// service's error report page takes them: "media-kind-release-code," per
// entry. The list only grows; a report does not empty it.
class DownloadErrorList final {
public:
    void AddDownloadError(int code, int releaseId, int mediaId, int mediaKind);

    int count() const { return m_count; }
    const std::string& text() const { return m_text; }

    // "?managerToken=<token>&SerrorQueryString=<entries without the trailing comma>".
    std::string ReportQuery(const std::string& agentToken) const;

private:
    int m_count = 0;
    std::string m_text;
};

// The error report page of the service at the connection's scheme, host and
// port, with the query. It carries the agent token: never log it.
std::string DownloadErrorReportAddress(const ConnectionSettings& connection, const std::string& query);

}  // namespace plenk
