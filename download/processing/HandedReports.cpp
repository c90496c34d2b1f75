#include "download/processing/HandedReports.h"

#include "core/log/Log.h"
#include "core/settings/Folders.h"
#include "download/processing/HandedDeliveries.h"
#include "download/processing/HandedRecordFormat.h"

#include <mutex>
#include <optional>
#include <set>
#include <sys/stat.h>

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
        // A report of the delivery kept from before must never follow this one.
        OutcomeReports().LaterReportTaken(report.mediaValueId);
        return result;
    }
    WriteLogError("CDLGDOWNLOAD: " + DescribeNotTaken(report, result) +
                      ": it stays owed in the delivery's record and goes out at the next check",
                  PLENK_LOCATION(kUnit));
    return result;
}

// Whether the delivery has a record; one that cannot be read counts, as it
// may owe a report.
bool RecordStands(const std::string& homeFolder, int mediaValueId)
{
    struct stat st {};
    return IsResolvedHomeFolder(homeFolder) && lstat(HandedRecordPath(homeFolder, mediaValueId).c_str(), &st) == 0;
}

}  // namespace

bool DeliveryOwesReport(const std::string& homeFolder, int mediaValueId, std::string* owed)
{
    if (mediaValueId == 0) return false;  // no delivery named
    std::string what;
    if (RecordStands(homeFolder, mediaValueId))
        what = "its record stands until the service took what it owes";
    else if (const std::optional<OutcomeReport> kept = OutcomeReports().KeptReportOf(mediaValueId))
        what = "its " + DescribeOutcomeReport(*kept) + " is kept until the service takes it";
    else
        return false;
    if (owed) *owed = what;
    return true;
}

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
