#pragma once
#include "core/settings/AgentSettings.h"
#include "core/webservices/DeliveryOutcomeReports.h"
#include "download/delivery/DownloadItem.h"
#include "download/processing/HandedSteps.h"

#include <memory>
#include <string>
#include <vector>

namespace plenk {

// The deliveries handed to processing whose outcome is not known yet, one
// small file each in <home>/data/processing/; each change is a new version
// of it, written whole or not at all (platform/fs/VersionedFile.h).
// The service hears "completed" as soon as a transfer ends, so a run killed
// during processing would otherwise lose the delivery for good: the next
// start processes each recorded one again, or reports it failed so that the
// service offers it again. The record's text is HandedRecordFormat.h's, the
// notes of each file call HandedCopies.h's, the sending of the reports it
// owes HandedReports.h's.

// Records `item` (read from `item.delivery_reply`, transferred to its
// temporary file), which owes its Completed from now on; called before the
// service hears that the transfer ended.
void RecordHandedDelivery(const std::string& homeFolder, const DownloadItem& item);

// Notes in the record of `item` (written whole or not at all) that `step`
// is finished, once its file work is on disk; the item's own fields follow.
// Nothing for a delivery without a record.
void RecordHandedStep(const std::string& homeFolder, DownloadItem& item, HandedStep step, const std::string& placed,
                      const std::string& xml = {});

// Notes in the record of `item` that its run ends waiting for the next
// log-in: the next take of the record does not count that run as one that
// came to no end.
void RecordHandedWait(const std::string& homeFolder, const DownloadItem& item);

// Drops the record of `item`; called at the outcome of its processing. A
// record that still owes a report stays, for that report alone.
void ForgetHandedDelivery(const std::string& homeFolder, const DownloadItem& item);

// The outcome reports a recorded delivery owes the service: its Completed
// from the moment it is recorded, and a Failed of its processing. Each is
// noted owed before it is sent and sent once the service took it, so a run
// that ends in between leaves it owed to whoever sends next
// (HandedReports.h): it is never lost.

// Notes in the record of `report`'s delivery that it owes `report`, unless
// it was noted already (owed or sent); false when the delivery has no record.
bool RecordReportOwed(const std::string& homeFolder, const OutcomeReport& report);

// Notes that the service took `report`; the record goes when it owes nothing
// more and its processing ended.
void RecordReportSent(const std::string& homeFolder, const OutcomeReport& report);

// The reports the record of `mediaValueId` (0: every record) still owes, in the order owed.
std::vector<OutcomeReport> OwedHandedReports(const std::string& homeFolder, int mediaValueId = 0);

// The files the recorded deliveries need in data/tmp (the temporary file
// under each name processing gives it), and those that a record that cannot
// be read still names, which the temporary-folder clean-up keeps.
std::vector<std::string> HandedDeliveryFiles(const std::string& homeFolder);

// The recorded deliveries as downloaded items (state 2) on their temporary
// files, read again from their replies. One whose reply cannot be read, whose
// file is gone, or whose processing was already interrupted twice carries a
// `path_error`: processing then reports it failed. One that was placed
// carries its step and paths instead and is never reported failed; when its
// remaining steps were interrupted twice it is left where it is (logged,
// record dropped). A record that cannot be read is set aside
// (DamagedHandedRecords.h): the item standing in for it carries a
// `path_error` and names no file. Each other record stays until
// ForgetHandedDelivery; one whose processing ended is not taken, only its
// reports are left to send. First, whatever this run then does, the
// temporary files that killed writes of the files each record notes left
// beside them go (only those, of writers that are gone).
std::vector<std::unique_ptr<DownloadItem>> TakeHandedDeliveries(const AgentSettings& settings);

}  // namespace plenk
