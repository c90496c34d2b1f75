#pragma once
#include "core/webservices/DeliveryOutcomeReports.h"

#include <cstddef>
#include <string>

namespace plenk {

// Sends a delivery's outcome report. For a recorded delivery
// (HandedDeliveries.h) the report is noted owed first and sent after every
// report that delivery owed before it (its Completed before a Failed), each
// noted sent once the service took it; one the service took already is not
// sent again. A report of a delivery without a record goes to the program's
// queue (DeliveryOutcomeReports). Returns the service's answer to the first
// report it did not take (TokenExpired: the token expired; the report is
// sent again at the next check), else Success.
WebServiceResult SendHandedReport(const std::string& homeFolder, const std::string& agentToken,
                                  const std::string& contactInfoXml, const OutcomeReport& report);

// Whether the delivery `mediaValueId` owes the service a report, asked of
// both places a report waits in: its record (HandedDeliveries.h: a report
// noted owed, its processing not ended, or a record that cannot be read) and
// the program's kept reports (DeliveryOutcomeReports). While it owes one the
// delivery has an outcome the service has not heard, so an offer of it is
// never downloaded: every judgement of an offer asks this. `owed`, when
// given, receives what is owed, as the log says it.
bool DeliveryOwesReport(const std::string& homeFolder, int mediaValueId, std::string* owed = nullptr);

// Sends every report the records still owe with the token given, before a
// check could offer their deliveries again; returns how many the service took.
std::size_t SendOwedHandedReports(const std::string& homeFolder, const std::string& agentToken,
                                  const std::string& contactInfoXml);

}  // namespace plenk
