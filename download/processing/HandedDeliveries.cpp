#include "download/processing/HandedDeliveries.h"

#include "core/log/Log.h"
#include "core/settings/Folders.h"
#include "core/util/NoSpaceNote.h"
#include "core/util/WriterLeftovers.h"
#include "download/processing/DamagedHandedRecords.h"
#include "download/processing/DownloadItemState.h"
#include "download/processing/HandedCopies.h"
#include "download/processing/HandedRecordFormat.h"
#include "download/processing/ProcessingSteps.h"
#include "download/processing/UserCopyMoveRules.h"
#include "download/processing/WriterTargetFolders.h"
#include "platform/fs/AtomicFile.h"
#include "platform/fs/FileIo.h"
#include "platform/fs/FolderEntries.h"
#include "platform/fs/TempFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

// The records' meaning: what a delivery handed to processing owes and has
// done, and the start's take-over of the unfinished ones. Their text is
// HandedRecordFormat's, the notes of the file calls HandedCopies'.
namespace plenk {
namespace {

using Note = HandedRecordNotes::Note;

constexpr const char* kUnit = "HandedDeliveries";
// Processing a recorded delivery again is tried this often; one that ends
// every run (a crash in a step) is then reported failed.
constexpr int kMaxRetries = 2;

// The item of a record standing in for a damaged one: it names no file,
// so its failure removes nothing.
std::unique_ptr<DownloadItem> StandInItem(const HandedRecord& record)
{
    auto item = std::make_unique<DownloadItem>();
    item->MediaValueID = record.mediaValueId;
    item->ReleaseID = record.releaseId;
    item->state = kItemDownloaded;
    item->path_error = "its record could not be read; it lies at " + record.setAside;
    return item;
}

// Ends setting aside `damaged` (BeginSetAside): a record standing in for it,
// once, then its move onto the name no start reads again. Without an id in
// its name no delivery can be reported: it only moves.
void EndSettingAside(const DamagedRecord& damaged)
{
    if (damaged.mediaValueId && !RegularFileAt(damaged.path)) {
        HandedRecord standIn;
        standIn.mediaValueId = *damaged.mediaValueId;
        standIn.releaseId = damaged.releaseId;
        standIn.setAside = damaged.asidePath;
        if (!WriteHandedRecord(damaged.path, standIn)) return;  // stays on its intermediate name for the next start
    }
    if (!EndSetAside(damaged)) {
        WriteLogError("CDLGDOWNLOAD: Cannot set aside the damaged record " + damaged.intermediatePath + " as " +
                          damaged.asidePath + ": " + std::strerror(errno),
                      PLENK_LOCATION(kUnit));
        return;
    }
    WriteLogError("CDLGDOWNLOAD: The record " + damaged.path + " cannot be read (" + damaged.why + "): set aside as " +
                      damaged.asidePath + ", nothing it names removed; " +
                      (damaged.mediaValueId ? "the delivery " + std::to_string(*damaged.mediaValueId) +
                                                  " is reported failed so that the service offers it again"
                                            : std::string("its name gives no delivery to report")),
                  PLENK_LOCATION(kUnit));
}

// The record `path` that cannot be read is never dropped nor taken as an
// older state: it moves aside and a record that fails its delivery takes
// its place. True when that record is there to be read.
bool SetAsideDamaged(const std::string& path)
{
    const std::optional<DamagedRecord> damaged = BeginSetAside(path);
    if (!damaged) {
        WriteLogError("CDLGDOWNLOAD: The record " + path + " cannot be read, nor set aside: " + std::strerror(errno),
                      PLENK_LOCATION(kUnit));
        return false;
    }
    EndSettingAside(*damaged);
    return RegularFileAt(path);
}

// The delivery a record's reply announces; null when it cannot be read as the record's.
std::unique_ptr<DownloadItem> ReplyItem(const HandedRecord& record, const AgentSettings& settings)
{
    try {
        std::unique_ptr<DownloadItem> item = ParseDownloadItemXml(record.reply, settings);
        if (item && item->parsed == 1 && item->MediaValueID == record.mediaValueId) return item;
    } catch (const std::exception&) {
    }
    return nullptr;
}

// The item of one record, on its temporary file under the name the transfer gave it.
// A file that an earlier run moved onto its noted place makes the record
// placed (`record` then notes it so).
std::unique_ptr<DownloadItem> ItemOf(HandedRecord& record, const AgentSettings& settings, bool givenUp)
{
    if (!record.setAside.empty()) return StandInItem(record);
    std::unique_ptr<DownloadItem> item = ReplyItem(record, settings);
    if (!item) {
        item = std::make_unique<DownloadItem>();
        item->path_error = "its delivery reply cannot be read again";
    }
    item->MediaValueID = record.mediaValueId;
    item->ReleaseID = record.releaseId;
    item->temporary_path = record.temporaryPath;
    item->state = kItemDownloaded;
    HandedRecordNotes::Steps(*item) = record.copies;
    // Processing renames the download and removes its plain copy: only ever files of data/tmp.
    const std::string temporaryFolder = settings.home_folder + "/data/tmp";
    if (const std::string fault = NotedPathFault(temporaryFolder, record.temporaryPath); !fault.empty()) {
        WriteLogError("CDLGDOWNLOAD: The noted download " + record.temporaryPath + " of the delivery " +
                          std::to_string(record.mediaValueId) + fault,
                      PLENK_LOCATION(kUnit));
        item->temporary_path.clear();
        if (record.step == kHandedTransferred) {
            item->path_error = "its noted download" + fault;
            return item;
        }
    }
    if (record.step != kHandedTransferred) {
        // Placed: what follows needs the reply's fields, never the temporary file.
        item->handed_step = record.step;
        HandedRecordNotes::Placed(*item) = record.placed;
        HandedRecordNotes::Xml(*item) = record.xml;
        return item;
    }
    // Processing renames the file first; a run killed after that left it under the plain name.
    const std::string renamed = DownloadedFileName(record.temporaryPath);
    if (!RegularFileAt(record.temporaryPath) && renamed != record.temporaryPath && RegularFileAt(renamed))
        platform::RenameNoReplace(renamed, record.temporaryPath);
    if (!item->path_error.empty()) return item;
    HandedCopies copies(settings.home_folder, *item);
    // Killed once its file was moved onto the free name noted, before the move
    // was noted: taken as placed only where the placement puts files, and only
    // the very file that was to move there.
    const std::string arrived = copies.Arrived(kHandedPlacing, FolderOfPath(GetItemDestinationPath(*item)));
    if (!arrived.empty()) {
        item->handed_step = kHandedPlaced;
        record.step = kHandedPlaced;
        record.placed.path = arrived;
        return item;
    }
    // The delivery's file now: the last change noted (its own file in
    // data/tmp), else the file as it arrived.
    std::string current = record.temporaryPath;
    const std::string change = copies.LastChange();
    if (!change.empty()) {
        current = copies.DoneFile(change, temporaryFolder);
        if (current.empty()) {
            WriteLogError("CDLGDOWNLOAD: The changed file of the delivery " + std::to_string(record.mediaValueId) +
                              " cannot be taken; its processing starts afresh",
                          PLENK_LOCATION(kUnit));
            for (const std::string& step : kHandedChanges) copies.Drop(step);
            current = record.temporaryPath;
        }
    }
    HandedRecordNotes::Steps(*item).erase(kHandedPlacing);  // that name may be anyone's by now
    if (givenUp)
        item->path_error = "its processing came to no end in " + std::to_string(kMaxRetries + 1) + " runs";
    else if (!RegularFileAt(current))
        item->path_error = "its downloaded file " + current + " is gone";
    return item;
}

// The steps after the placement that `item` has not finished by its record,
// as the log names them.
std::string StepsLeftUndone(const DownloadItem& item, const AgentSettings& settings)
{
    const auto done = [&](const std::string& step) { return item.handed_notes.Finished(step); };
    const bool audio = item.kind == kAudioItem, video = item.kind == kVideoItem;
    std::vector<std::string> steps;
    if (audio && settings.move_Audio_to_iTunes && item.handed_step < kHandedImported)
        steps.push_back("the media library import");
    if ((audio || video) && settings.download_xml && item.has_release && item.handed_step < kHandedDescribed)
        steps.push_back("the delivery XML");
    if (video && settings.video_download_folder_create_sdhd_folder && (IsSd(item.Format) || IsHd(item.Format)) &&
        !done(kHandedSdHd))
        steps.push_back("the copy into the SD/HD folder");
    const int format = audio ? AudioRuleFormat(item.DownloadFormatID)
                             : VideoRuleFormat(item.DownloadFormatID, item.Format, item.file_name);
    for (int n = 1; (audio || video) && settings.copymove_active_rule_count > 0 && n <= kCopyMoveRuleCount; ++n) {
        const CopyMoveRule rule = CopyMoveRuleOf(settings, n);
        if (rule.active != 1 || rule.type != (audio ? kRuleAudio : kRuleVideo)) continue;
        if (rule.action == kRuleExe && n == 1 && !done(kHandedRuleProgram))
            steps.push_back("the program of rule 1");
        else if (rule.action == kRuleHouseIdDup && n == 1 && item.house_id_count > 1)
            steps.push_back("the house ID copies of rule 1");
        else if ((rule.action == kRuleCopy || rule.action == kRuleMove) && rule.format == format &&
                 !done(HandedRuleStep(n)))
            steps.push_back((rule.action == kRuleMove ? "move rule " : "copy rule ") + std::to_string(n));
    }
    if (video && item.caption.has_caption && !done(kHandedCaption)) steps.push_back("the caption");
    if (video && settings.post_process && !done(kHandedPostProcess)) steps.push_back("the post-processing");
    std::string text;
    for (const std::string& step : steps) text += (text.empty() ? "" : ", ") + step;
    return text.empty() ? "none" : text;
}

}  // namespace

void RecordHandedDelivery(const std::string& homeFolder, const DownloadItem& item)
{
    if (!IsResolvedHomeFolder(homeFolder)) return;
    mkdir((homeFolder + "/data").c_str(), 0755);
    mkdir(HandedRecordFolder(homeFolder).c_str(), 0700);
    HandedRecord record;
    record.mediaValueId = item.MediaValueID;
    record.releaseId = item.ReleaseID;
    record.temporaryPath = item.temporary_path;
    record.plainPath = DecryptedAlongPath(item);
    record.reply = item.delivery_reply;
    record.reports.push_back({{DeliveryOutcome::Completed, item.MediaID, item.MediaValueID, item.ReleaseID}, false});
    WriteHandedRecord(HandedRecordPath(homeFolder, item.MediaValueID), record);
}

namespace {

// The bytes the delivery's notes gave `xml` before it was written or moved
// there (the write's, the move's, or an earlier note of it); none when no
// note did: never what a file found at that path holds.
NotedBytes XmlBytesNoted(DownloadItem& item, const std::string& xml)
{
    if (xml.empty()) return {};
    const auto& steps = HandedRecordNotes::Steps(item);
    for (const std::string& step : {kHandedXml, kHandedSdHdXml}) {
        auto found = steps.find(step);
        if (found != steps.end() && found->second.path == xml && found->second.bytes.size >= 0)
            return found->second.bytes;
    }
    const Note& noted = HandedRecordNotes::Xml(item);
    return noted.path == xml ? noted.bytes : NotedBytes{};
}

}  // namespace

void RecordHandedStep(const std::string& homeFolder, DownloadItem& item, HandedStep step, const std::string& placed,
                      const std::string& xml)
{
    item.handed_step = step;
    // The XML with its bytes: a user's edit in place keeps its inode, and
    // may keep its size and even its modification time.
    const Note placedNote{placed, true, NotedIdentityAt(placed), {}},
        xmlNote{xml, true, NotedIdentityAt(xml), XmlBytesNoted(item, xml)};
    HandedRecordNotes::Placed(item) = placedNote;
    HandedRecordNotes::Xml(item) = xmlNote;
    UpdateHandedRecord(homeFolder, item, {placed, xml}, [&](HandedRecord& record) {
        record.step = step;
        record.placed = placedNote;
        record.xml = xmlNote;
    });
}

void RecordHandedWait(const std::string& homeFolder, const DownloadItem& item)
{
    UpdateHandedRecord(homeFolder, item, {}, [](HandedRecord& record) { record.waitsForLogIn = true; });
}

namespace {

bool OwesReports(const HandedRecord& record)
{
    return std::any_of(record.reports.begin(), record.reports.end(),
                       [](const HandedReport& owed) { return !owed.sent; });
}

// The record at `path` goes at its outcome, once the service took every report it owes.
void Forget(const std::string& path, HandedRecord& record)
{
    if (!OwesReports(record)) {
        unlink(path.c_str());
        return;
    }
    record.outcomeReached = true;
    WriteHandedRecord(path, record);
}

}  // namespace

void ForgetHandedDelivery(const std::string& homeFolder, const DownloadItem& item)
{
    if (!IsResolvedHomeFolder(homeFolder)) return;
    std::lock_guard lock(HandedRecordMutex());
    const std::string path = HandedRecordPath(homeFolder, item.MediaValueID);
    HandedRecord record;
    if (ReadHandedRecord(path, record))
        Forget(path, record);
    else
        unlink(path.c_str());
}

bool RecordReportOwed(const std::string& homeFolder, const OutcomeReport& report)
{
    return ChangeHandedRecord(homeFolder, report.mediaValueId, [&](HandedRecord& record) {
        for (const HandedReport& owed : record.reports)
            if (owed.report.outcome == report.outcome) return false;
        record.reports.push_back({report, false});
        return true;
    });
}

void RecordReportSent(const std::string& homeFolder, const OutcomeReport& report)
{
    if (!IsResolvedHomeFolder(homeFolder)) return;
    std::lock_guard lock(HandedRecordMutex());
    const std::string path = HandedRecordPath(homeFolder, report.mediaValueId);
    HandedRecord record;
    if (!ReadHandedRecord(path, record)) return;
    for (HandedReport& owed : record.reports)
        if (owed.report.outcome == report.outcome) owed.sent = true;
    if (record.outcomeReached && !OwesReports(record))
        unlink(path.c_str());
    else
        WriteHandedRecord(path, record);
}

std::vector<OutcomeReport> OwedHandedReports(const std::string& homeFolder, int mediaValueId)
{
    std::vector<OutcomeReport> owed;
    for (const std::string& path : HandedRecordFiles(homeFolder)) {
        HandedRecord record;
        if (!ReadHandedRecord(path, record) || (mediaValueId != 0 && record.mediaValueId != mediaValueId)) continue;
        for (const HandedReport& report : record.reports) {
            if (report.sent) continue;
            owed.push_back(report.report);
            owed.back().mediaValueId = record.mediaValueId;
            owed.back().releaseId = record.releaseId;
        }
    }
    return owed;
}

std::vector<std::string> HandedDeliveryFiles(const std::string& homeFolder)
{
    std::vector<std::string> files;
    std::set<std::string> read;
    for (const std::string& path : HandedRecordFiles(homeFolder)) {
        HandedRecord record;
        if (!ReadHandedRecord(path, record)) continue;
        read.insert(path);
        if (!record.setAside.empty() || record.outcomeReached) continue;
        files.push_back(record.temporaryPath);
        files.push_back(DownloadedFileName(record.temporaryPath));
        if (!record.plainPath.empty()) files.push_back(record.plainPath);
        for (const std::string& step : kHandedChanges) {
            auto change = record.copies.find(step);
            if (change != record.copies.end() && change->second.done) files.push_back(change->second.path);
        }
    }
    if (IsResolvedHomeFolder(homeFolder)) {
        const std::vector<std::string> named =
            FilesNamedInUnreadRecords(HandedRecordFolder(homeFolder), homeFolder + "/data/tmp/",
                                      [&](const std::string& path) { return read.count(path) > 0; });
        files.insert(files.end(), named.begin(), named.end());
    }
    return files;
}

// The half-written records that a run killed while it rewrote one left
// beside it (their writer gone, or old); they are never read.
static void RemoveKilledRecordWrites(const std::string& homeFolder)
{
    if (!IsResolvedHomeFolder(homeFolder)) return;
    const std::string folder = HandedRecordFolder(homeFolder);
    for (const std::string& name : platform::FolderEntryNames(folder)) {
        const platform::TempName temp = platform::TempNameOf(name);
        if (temp.form == platform::TempForm::Writer && temp.stem.ends_with(kHandedRecordSuffix))
            platform::RemoveStaleTempFiles(folder + temp.stem, LogTempRemovals("CDLGDOWNLOAD: ", kUnit));
    }
}

namespace {

// Every file a record notes: the placed delivery, its XML and the copies.
std::vector<const HandedRecord::Note*> NotesOf(const HandedRecord& record)
{
    std::vector<const HandedRecord::Note*> notes = {&record.placed, &record.xml};
    for (const auto& [step, note] : record.copies) notes.push_back(&note);
    return notes;
}

// What killed writes of the files a record notes left beside them, whatever
// this run then does with the delivery: the whole-file writes' temporary
// files whose writer process is gone, and those of the copies (their names
// tell no writer, but nothing writes a noted file before its record is
// taken). A file in the form an older version's write named its own stays,
// logged: the user names files so too, and a copy of the user's holds the
// very bytes the record notes. A note counts only right in a folder the
// delivery's processing writes in: nothing beside a path put there by
// anyone else is touched.
void RemoveKilledWritesOfNotes(const HandedRecord& record, const AgentSettings& settings)
{
    if (!record.setAside.empty()) return;  // nothing a damaged record names is touched
    const std::unique_ptr<DownloadItem> item = ReplyItem(record, settings);
    const std::vector<std::string> folders =
        item ? DeliveryWriteFolders(settings, *item) : WriterTargetFolders(settings);
    for (const HandedRecord::Note* note : NotesOf(record)) {
        const std::string& target = note->path;
        if (!IsNotedPathInAny(folders, target)) continue;
        const platform::TempRemovalNotice notice = LogTempRemovals("CDLGDOWNLOAD: ", kUnit);
        const int removed =
            platform::RemoveTempFilesOfGoneWriters(target, notice) + platform::RemoveTempFilesBeside(target, notice);
        platform::TellOlderFormTempFiles(target, LogTempsLeftInPlace("CDLGDOWNLOAD: ", kUnit));
        if (removed > 0)
            WriteLogInfo("CDLGDOWNLOAD: Removed " + std::to_string(removed) +
                             " temporary file(s) that a killed write of " + target + " left beside it",
                         PLENK_LOCATION(kUnit));
    }
}

}  // namespace

std::vector<std::unique_ptr<DownloadItem>> TakeHandedDeliveries(const AgentSettings& settings)
{
    std::vector<std::unique_ptr<DownloadItem>> items;
    RemoveKilledRecordWrites(settings.home_folder);
    if (IsResolvedHomeFolder(settings.home_folder))
        for (const DamagedRecord& damaged : SetAsidesUnderWay(HandedRecordFolder(settings.home_folder)))
            EndSettingAside(damaged);
    for (const std::string& path : HandedRecordFiles(settings.home_folder)) {
        HandedRecord record;
        if (!ReadHandedRecord(path, record) && (!SetAsideDamaged(path) || !ReadHandedRecord(path, record))) continue;
        RemoveKilledWritesOfNotes(record, settings);
        if (record.outcomeReached) continue;  // its reports go out at the next check
        // Counted before the try, so that a delivery that ends every run is
        // given up; a run that ended waiting for the next log-in is no such run.
        const bool givenUp = !record.waitsForLogIn && record.retries >= kMaxRetries;
        if (givenUp && record.step != kHandedTransferred) {
            // Delivered: the service must not offer it again, whatever of the rest is missing.
            WriteLogError("CDLGDOWNLOAD: The delivery " + std::to_string(record.mediaValueId) +
                              " that an earlier run left unfinished stays at " + record.placed.path +
                              ": its remaining steps came to no end in " + std::to_string(kMaxRetries + 1) +
                              " runs; left undone: " + StepsLeftUndone(*ItemOf(record, settings, true), settings),
                          PLENK_LOCATION(kUnit));
            Forget(path, record);
            continue;
        }
        if (record.waitsForLogIn)
            record.waitsForLogIn = false;
        else
            ++record.retries;
        WriteHandedRecord(path, record);
        const int stepNoted = record.step;
        std::unique_ptr<DownloadItem> item = ItemOf(record, settings, givenUp);
        if (stepNoted == kHandedTransferred && item->handed_step == kHandedPlaced)
            RecordHandedStep(settings.home_folder, *item, kHandedPlaced, record.placed.path);
        if (item->handed_step != kHandedTransferred && !item->path_error.empty()) {
            WriteLogError("CDLGDOWNLOAD: The delivery " + std::to_string(record.mediaValueId) +
                              " that an earlier run left unfinished stays at " + record.placed.path + ": " +
                              item->path_error,
                          PLENK_LOCATION(kUnit));
            Forget(path, record);
            continue;
        }
        if (item->handed_step != kHandedTransferred)
            WriteLogInfo("CDLGDOWNLOAD: Finishing the delivery " + std::to_string(record.mediaValueId) +
                             " that an earlier run left unfinished after placing it at " + record.placed.path,
                         PLENK_LOCATION(kUnit));
        else if (item->path_error.empty())
            WriteLogInfo("CDLGDOWNLOAD: Processing again the delivery " + std::to_string(record.mediaValueId) +
                             " that an earlier run left unfinished",
                         PLENK_LOCATION(kUnit));
        else
            WriteLogError("CDLGDOWNLOAD: The delivery " + std::to_string(record.mediaValueId) +
                              " that an earlier run left unfinished fails: " + item->path_error,
                          PLENK_LOCATION(kUnit));
        items.push_back(std::move(item));
    }
    return items;
}

}  // namespace plenk
