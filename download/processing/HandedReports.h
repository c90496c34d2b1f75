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

// Sends every report the records still owe with the token given, before a
// check could offer their deliveries again; returns how many the service took.
std::size_t SendOwedHandedReports(const std::string& homeFolder, const std::string& agentToken,
                                  const std::string& contactInfoXml);

}  // namespace plenk
