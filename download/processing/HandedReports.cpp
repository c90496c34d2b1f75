#include "download/processing/HandedReports.h"

#include "core/log/Log.h"
#include "download/processing/HandedDeliveries.h"

#include <mutex>
#include <set>

namespace plenk {
namespace {

constexpr const char* kUnit = "HandedDeliveries";

// One sender of the records' reports at a time, so that no owed report goes
// out twice: the check's sender and the processing's meet on one record.
std::mutex g_sending;

// Sends one owed report; noted sent once the service took it, else it stays owed.
WebServiceResult SendOwed(const std::string& homeFolder, const std::string& agentToken,
                          const std::string& contactInfoXml, const OutcomeReport& report)
{
    const WebServiceResult result = SendOutcomeReport(agentToken, contactInfoXml, report);
    if (ReportTaken(result)) {
        RecordReportSent(homeFolder, report);
        return result;
    }
    WriteLogError("CDLGDOWNLOAD: " + DescribeNotTaken(report, result) +
                      ": it stays owed in the delivery's record and goes out at the next check",
                  PLENK_LOCATION(kUnit));
    return result;
}

}  // namespace

WebServiceResult SendHandedReport(const std::string& homeFolder, const std::string& agentToken,
                                  const std::string& contactInfoXml, const OutcomeReport& report)
{
    std::lock_guard lock(g_sending);
    // A record owes only what processing ends with; a cancel comes before any record.
    if (report.outcome == DeliveryOutcome::Cancelled || !RecordReportOwed(homeFolder, report))
        return OutcomeReports().Report(agentToken, contactInfoXml, report);
    for (const OutcomeReport& owed : OwedHandedReports(homeFolder, report.mediaValueId)) {
        const WebServiceResult result = SendOwed(homeFolder, agentToken, contactInfoXml, owed);
        if (!ReportTaken(result)) return result;
    }
    return Success;
}

std::size_t SendOwedHandedReports(const std::string& homeFolder, const std::string& agentToken,
                                  const std::string& contactInfoXml)
{
    std::lock_guard lock(g_sending);
    std::set<int> waiting;  // deliveries whose earlier report was not taken: the later ones wait for it
    std::size_t taken = 0;
    for (const OutcomeReport& owed : OwedHandedReports(homeFolder)) {
        if (waiting.count(owed.mediaValueId)) continue;
        WriteLogInfo("CDLGDOWNLOAD: " + DescribeOutcomeReport(owed) + " is owed: sent now", PLENK_LOCATION(kUnit));
        if (ReportTaken(SendOwed(homeFolder, agentToken, contactInfoXml, owed)))
            ++taken;
        else
            waiting.insert(owed.mediaValueId);
    }
    return taken;
}

}  // namespace plenk
