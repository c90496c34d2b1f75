/*
 * Sends delivery outcomes to the web service and holds on to those it did not take until they can
 * go out again. Report queues an entry and passes it to Send, which SendKept also uses for entries
 * left from earlier; Send then removes the entry or frees it for another try. The queue, the user
 * and the serial counter are guarded by m_mutex, which is released before service calls and log
 * lines. m_sendingMutex is held across a whole resend and is taken before m_mutex, an order new
 * code must keep to avoid a deadlock.
 */
#include "core/webservices/DeliveryOutcomeReports.h"

#include "core/log/Log.h"
#include "core/webservices/WebServicesDownload.h"

#include <algorithm>

namespace plenk {
namespace {

#define REPORTS_LOCATION PLENK_LOCATION("WebServicesDownload")

// Failed leaves the switch for the final return, so a value outside the enum is also named as a
// failure, matching the choice SendOutcomeReport makes.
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
    Kept kept;
    {
        // Kept from now on: while it is on its way its delivery owes it.
        std::lock_guard lock(m_mutex);
        // The serial is raised before use, so the first report gets 1. `sending` starts true so
        // that a SendKept running on another thread passes over this entry instead of sending it
        // twice.
        kept = {m_user, report, ++m_lastSerial, true};
        m_kept.push_back(kept);
    }
    return Send(agentToken, contactInfoXml, kept);
}

WebServiceResult DeliveryOutcomeReports::Send(const std::string& agentToken, const std::string& contactInfoXml,
                                              const Kept& kept)
{
    const WebServiceResult result = SendOutcomeReport(agentToken, contactInfoXml, kept.report);
    const bool taken = ReportTaken(result);
    std::vector<Kept> older;
    bool stillKept = false;
    {
        // The entry is looked up by serial again, as the lock was free during the call: a log-in,
        // DropAll or a later report may have removed it, and m_kept may have moved its elements.
        std::lock_guard lock(m_mutex);
        const auto at = KeptAt(kept.serial);
        stillKept = at != m_kept.end();
        if (taken) {
            if (at != m_kept.end()) m_kept.erase(at);
            // Done even when the entry itself is gone, since the service's answer still outdates
            // earlier reports of the delivery.
            older = TakeOlder(kept.report.mediaValueId, kept.serial);
        } else if (at != m_kept.end()) {
            at->sending = false;
        }
    }
    for (const Kept& report : older) LogDropped(report, "a later report of the delivery was taken");
    if (!taken)
        WriteLogError("WEBSERVICES: " + DescribeNotTaken(kept.report, result) +
                          (stillKept ? ": sent again at the next check or log-in" : ": dropped while it was sent"),
                      REPORTS_LOCATION);
    return result;
}

std::vector<DeliveryOutcomeReports::Kept>::iterator DeliveryOutcomeReports::KeptAt(std::uint64_t serial)
{
    return std::find_if(m_kept.begin(), m_kept.end(), [&](const Kept& kept) { return kept.serial == serial; });
}

std::vector<DeliveryOutcomeReports::Kept> DeliveryOutcomeReports::TakeOlder(int mediaValueId, std::uint64_t serial)
{
    std::vector<Kept> older;
    if (mediaValueId == 0) return older;  // no delivery named: nothing to compare it with
    // Serials up to and including `serial` go, even those on their way. With 3, 5 and 8 kept for
    // one delivery and 5 taken, 3 is removed and 8 stays; the stable partition keeps the rest in
    // order.
    const auto stays = std::stable_partition(m_kept.begin(), m_kept.end(), [&](const Kept& kept) {
        return kept.report.mediaValueId != mediaValueId || kept.serial > serial;
    });
    older.assign(stays, m_kept.end());
    m_kept.erase(stays, m_kept.end());
    return older;
}

bool DeliveryOutcomeReports::LoggedIn(const std::string& user)
{
    std::vector<Kept> dropped;
    bool keptForUser = false;
    {
        std::lock_guard lock(m_mutex);
        // Set under the same lock as the clearing, so a report made afterwards carries the new
        // user and cannot be caught by this drop.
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
    // Serials rather than iterators, because the lock is given up between sends. The list is fixed
    // here, so an entry gets at most one try per call and a refused one cannot loop.
    std::vector<std::uint64_t> serials;
    {
        std::lock_guard lock(m_mutex);
        for (const Kept& kept : m_kept)
            if (!kept.sending) serials.push_back(kept.serial);
    }
    std::size_t refused = 0;
    if (taken) *taken = 0;
    for (const std::uint64_t serial : serials) {
        Kept kept;
        {
            // Dropped meanwhile (a later report of its delivery was taken, a log-in of another user): not sent.
            std::lock_guard lock(m_mutex);
            const auto at = KeptAt(serial);
            if (at == m_kept.end() || at->sending) continue;
            at->sending = true;
            kept = *at;
        }
        WriteLogInfo("WEBSERVICES: " + DescribeOutcomeReport(kept.report) + " sent again", REPORTS_LOCATION);
        const WebServiceResult result = Send(agentToken, contactInfoXml, kept);
        // An error reply or no answer is counted in neither number, so refused plus taken can be
        // less than the count sent.
        if (result == TokenExpired)
            ++refused;
        else if (ReportTaken(result) && taken)
            ++*taken;
    }
    return refused;
}

void DeliveryOutcomeReports::LaterReportTaken(int mediaValueId)
{
    std::vector<Kept> older;
    {
        std::lock_guard lock(m_mutex);
        // No kept serial exceeds m_lastSerial, so every kept report of the delivery matches; an id
        // of 0 still drops nothing.
        older = TakeOlder(mediaValueId, m_lastSerial);
    }
    for (const Kept& report : older) LogDropped(report, "a later report of the delivery was taken");
}

std::optional<OutcomeReport> DeliveryOutcomeReports::KeptReportOf(int mediaValueId) const
{
    if (mediaValueId == 0) return std::nullopt;  // no delivery named
    std::lock_guard lock(m_mutex);
    for (const Kept& kept : m_kept)
        if (kept.report.mediaValueId == mediaValueId) return kept.report;
    return std::nullopt;
}

void DeliveryOutcomeReports::DropAll()
{
    std::vector<Kept> kept;
    {
        std::lock_guard lock(m_mutex);
        // Swapped out so that logging runs without the lock; a report still being sent is then no
        // longer found by its Send.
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
