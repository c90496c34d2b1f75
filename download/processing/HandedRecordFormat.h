#pragma once
#include "core/webservices/DeliveryOutcomeReports.h"
#include "download/delivery/DownloadItem.h"
#include "download/processing/HandedSteps.h"

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// A delivery's processing record (HandedDeliveries.h) as it lies on disk:
// <home>/data/processing/<MediaValueID>.delivery, every change a new version
// of it, written whole or not at all (platform/fs/VersionedFile.h). Its text:
// the ids, the runs, the download's paths, then one "#" line a note (steps,
// noted files with what identifies them, reports owed), then the delivery's
// reply. A reader passes over the lines it does not know, but takes no
// guess at a line of a kind it knows that its writer never wrote.
namespace plenk {

// The notes of an item, as the record reads and writes them.
struct HandedRecordNotes {
    using Note = HandedNotes::Note;
    static HandedNotes::Note& Placed(DownloadItem& item) { return item.handed_notes.m_placed; }
    static HandedNotes::Note& Xml(DownloadItem& item) { return item.handed_notes.m_xml; }
    static std::map<std::string, HandedNotes::Note>& Steps(DownloadItem& item) { return item.handed_notes.m_steps; }
};

// An outcome report the delivery owes, and whether the service took it.
struct HandedReport {
    OutcomeReport report;
    bool sent = false;
};

// One record: its ids, how often it was processed again, its files, the
// last step finished with its files, the reply.
struct HandedRecord {
    using Note = HandedRecordNotes::Note;
    int mediaValueId = 0;
    int releaseId = -1;
    int retries = 0;
    std::string temporaryPath;
    std::string plainPath;
    int step = kHandedTransferred;
    Note placed;
    Note xml;
    std::map<std::string, Note> copies;
    bool waitsForLogIn = false;  // the last run ended waiting for the next log-in, not in a crash
    std::string setAside;        // stands in for a damaged record that lies there: its delivery fails
    // The outcome reports the delivery owes, in the order they are owed,
    // each noted before it is sent and once the service took it.
    std::vector<HandedReport> reports;
    bool outcomeReached = false;  // its processing ended: only its reports are left
    std::string reply;
};

inline constexpr char kHandedRecordSuffix[] = ".delivery";

// "<home>/data/processing/", and the record of `mediaValueId` in it.
std::string HandedRecordFolder(const std::string& homeFolder);
std::string HandedRecordPath(const std::string& homeFolder, int mediaValueId);

// The record files of the home, by path.
std::vector<std::string> HandedRecordFiles(const std::string& homeFolder);

// Writes `record` as the latest version of the record at `path`; false
// (logged) when it cannot.
bool WriteHandedRecord(const std::string& path, const HandedRecord& record);

// Reads the latest whole version of the record at `path`; false when there
// is none, or it is not one its writer wrote (a record whose id line is not
// its file name's among them).
bool ReadHandedRecord(const std::string& path, HandedRecord& record);

// What identifies the regular file at `path` as a record notes it (size -1:
// no regular file there; a link is not followed).
NotedIdentity NotedIdentityAt(const std::string& path);
inline bool RegularFileAt(const std::string& path) { return NotedIdentityAt(path).size >= 0; }

// The processing and the check's reports change one record from two
// threads: each of their changes holds this.
std::mutex& HandedRecordMutex();

// Rewrites the record of the delivery `mediaValueId` (whole or not at all)
// as `change` leaves it (nothing when it returns false); false when it has none.
bool ChangeHandedRecord(const std::string& homeFolder, int mediaValueId,
                        const std::function<bool(HandedRecord&)>& change);

// Rewrites the record of `item` (whole or not at all) as `change` leaves it;
// nothing for a delivery without a record, or a path that would break its line.
void UpdateHandedRecord(const std::string& homeFolder, const DownloadItem& item, const std::vector<std::string>& paths,
                        const std::function<void(HandedRecord&)>& change);

}  // namespace plenk
