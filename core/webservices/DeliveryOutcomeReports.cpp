#include "core/webservices/DeliveryOutcomeReports.h"

#include "core/log/Log.h"
#include "core/webservices/WebServicesDownload.h"

#include <algorithm>

namespace plenk {
namespace {

#define REPORTS_LOCATION PLENK_LOCATION("WebServicesDownload")

const char* OperationName(DeliveryOutcome outcome)
{
    switch (outcome) {
        case DeliveryOutcome::Completed:
            return "DownloadAsset_Completed";
        case DeliveryOutcome::Cancelled:
            return "DownloadAsset_Cancelled";
        case DeliveryOutcome::Failed:
            break;
    }
    return "DownloadAsset_Failed";
}

}  // namespace

std::string DescribeOutcomeReport(const OutcomeReport& report)
{
    return std::string(OperationName(report.outcome)) + " of mediaValueID " + std::to_string(report.mediaValueId);
}

std::string DescribeNotTaken(const OutcomeReport& report, WebServiceResult result)
{
    const char* why = result == TokenExpired ? " refused, the token expired"
                      : result == Failure    ? " got no answer from the service"
                                             : " not taken by the service";
    return DescribeOutcomeReport(report) + why;
}

WebServiceResult SendOutcomeReport(const std::string& agentToken, const std::string& contactInfoXml,
                                   const OutcomeReport& report)
{
    switch (report.outcome) {
        case DeliveryOutcome::Completed:
            return DownloadAsset_Completed(agentToken, contactInfoXml, report.mediaId, report.mediaValueId,
                                           report.releaseId);
        case DeliveryOutcome::Cancelled:
            return DownloadAsset_Cancelled(agentToken, contactInfoXml, report.mediaValueId, report.releaseId);
        case DeliveryOutcome::Failed:
            break;
    }
    return DownloadAsset_Failed(agentToken, contactInfoXml, report.mediaValueId, report.releaseId);
}

WebServiceResult DeliveryOutcomeReports::Report(const std::string& agentToken, const std::string& contactInfoXml,
                                                const OutcomeReport& report)
{
    const WebServiceResult result = SendOutcomeReport(agentToken, contactInfoXml, report);
    if (ReportTaken(result)) return result;
    WriteLogError("WEBSERVICES: " + DescribeNotTaken(report, result) + ": sent again at the next check or log-in",
                  REPORTS_LOCATION);
    std::lock_guard lock(m_mutex);
    m_kept.push_back({m_user, report});
    return result;
}

bool DeliveryOutcomeReports::LoggedIn(const std::string& user)
{
    std::vector<Kept> dropped;
    bool keptForUser = false;
    {
        std::lock_guard lock(m_mutex);
        m_user = user;
        // A user without a name is nobody's for certain: never sent for another.
        const auto others = std::stable_partition(m_kept.begin(), m_kept.end(), [&](const Kept& kept) {
            return !kept.user.empty() && kept.user == user;
        });
        dropped.assign(others, m_kept.end());
        m_kept.erase(others, m_kept.end());
        keptForUser = !m_kept.empty();
    }
    for (const Kept& report : dropped) LogDropped(report, "another user logged in");
    return keptForUser;
}

std::size_t DeliveryOutcomeReports::SendKept(const std::string& agentToken, const std::string& contactInfoXml,
                                             std::size_t* taken)
{
    std::lock_guard sending(m_sendingMutex);
    std::vector<Kept> kept;
    {
        std::lock_guard lock(m_mutex);
        kept.swap(m_kept);
    }
    std::size_t refused = 0;
    if (taken) *taken = 0;
    for (const Kept& report : kept) {
        WriteLogInfo("WEBSERVICES: " + DescribeOutcomeReport(report.report) + " sent again", REPORTS_LOCATION);
        const WebServiceResult result = Report(agentToken, contactInfoXml, report.report);
        if (result == TokenExpired)
            ++refused;
        else if (ReportTaken(result) && taken)
            ++*taken;
    }
    return refused;
}

void DeliveryOutcomeReports::DropAll()
{
    std::vector<Kept> kept;
    {
        std::lock_guard lock(m_mutex);
        kept.swap(m_kept);
    }
    for (const Kept& report : kept) LogDropped(report, "the program ends");
}

std::size_t DeliveryOutcomeReports::KeptCount() const
{
    std::lock_guard lock(m_mutex);
    return m_kept.size();
}

void DeliveryOutcomeReports::LogDropped(const Kept& kept, const char* why)
{
    WriteLogError("WEBSERVICES: " + DescribeOutcomeReport(kept.report) + " kept to be sent again is dropped: " + why,
                  REPORTS_LOCATION);
}

DeliveryOutcomeReports& OutcomeReports()
{
    // Never destroyed: a report may still end on a worker while the program exits.
    static auto* reports = new DeliveryOutcomeReports;
    return *reports;
}

}  // namespace plenk
