#pragma once
#include "core/webservices/WebServiceResult.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace plenk {

// How a delivery ended, as the service hears of it.
enum class DeliveryOutcome { Completed, Cancelled, Failed };

struct OutcomeReport {
    DeliveryOutcome outcome = DeliveryOutcome::Failed;
    int mediaId = 0;  // sent with Completed only
    int mediaValueId = 0;
    int releaseId = 0;
};

// The report as the log names it: its operation and its delivery.
std::string DescribeOutcomeReport(const OutcomeReport& report);

// Whether the service took a report it was sent: only its plain answer
// counts. An error reply, a refusal for an expired token, no answer at all
// (and a call that threw) leave the report owed: the service heard of no
// outcome, so it goes out again. Every judge of a report's answer asks this.
inline bool ReportTaken(WebServiceResult result) { return result == Success; }

// The report and why the service did not take it (`result`), as the log says it.
std::string DescribeNotTaken(const OutcomeReport& report, WebServiceResult result);

// Sends the report with the operation of its outcome.
[[nodiscard]] WebServiceResult SendOutcomeReport(const std::string& agentToken, const std::string& contactInfoXml,
                                                 const OutcomeReport& report);

// The outcome reports of the program. A report that the service does not
// take (ReportTaken: its error reply, a refusal because the session's token
// expired, no answer) would leave it believing a delivery ended otherwise
// than it did: it is kept in memory for the user who was logged in and sent
// again, in order, with the token then in force: at the session's next check
// for deliveries (the token may well still work), or after that user's next
// log-in. A log-in of another user or the program's end drops what is kept,
// one log line each. A report counts as kept from the moment it is made
// until the service took it, and a kept report of a delivery is dropped
// (logged) once a later report of that delivery was taken: the service's
// last word on a delivery is the latest outcome. Reports come from any thread.
class DeliveryOutcomeReports final {
public:
    WebServiceResult Report(const std::string& agentToken, const std::string& contactInfoXml,
                            const OutcomeReport& report);
    // A log-in of `user`: the reports kept for anybody else are dropped.
    // Cheap, no service call; true when some are kept for `user`.
    bool LoggedIn(const std::string& user);
    // Sends the kept reports again with the session's texts (each kept, in
    // its place, if not taken again): service calls, so off the window's
    // thread. A second call waits for one under way, so whatever follows it
    // (a check that could offer a reported delivery again) comes after every
    // report. Returns how many were refused for an expired token again;
    // `taken`, when given, is set to how many the service took.
    std::size_t SendKept(const std::string& agentToken, const std::string& contactInfoXml,
                         std::size_t* taken = nullptr);
    // The service took a report of the delivery `mediaValueId` sent from
    // elsewhere (a delivery's record): every report of it kept here is
    // older, and is dropped.
    void LaterReportTaken(int mediaValueId);
    // The oldest report of the delivery `mediaValueId` kept (also while it is
    // on its way), if any. Asked through DeliveryOwesReport
    // (HandedReports.h), which asks the delivery's record too.
    std::optional<OutcomeReport> KeptReportOf(int mediaValueId) const;
    // The program ends.
    void DropAll();
    std::size_t KeptCount() const;

private:
    struct Kept {
        std::string user;
        OutcomeReport report;
        std::uint64_t serial = 0;  // the order in which the reports were made
        bool sending = false;      // on its way to the service
    };
    // Sends the kept report `serial`; taken, it goes with every older one of its delivery.
    WebServiceResult Send(const std::string& agentToken, const std::string& contactInfoXml, const Kept& kept);
    // The kept report `serial`, or m_kept's end when it is no longer kept; m_mutex held.
    std::vector<Kept>::iterator KeptAt(std::uint64_t serial);
    // Takes out the kept reports of the delivery `mediaValueId` made before `serial`; m_mutex held.
    std::vector<Kept> TakeOlder(int mediaValueId, std::uint64_t serial);
    static void LogDropped(const Kept& kept, const char* why);

    std::mutex m_sendingMutex;  // one sending of the kept reports at a time
    mutable std::mutex m_mutex;
    std::string m_user;  // the user of the session the reports belong to
    std::uint64_t m_lastSerial = 0;
    std::vector<Kept> m_kept;  // in the order made
};

// The one queue of the program.
DeliveryOutcomeReports& OutcomeReports();

}  // namespace plenk
