#include "download/processing/HandedDeliveries.h"

#include "core/log/Log.h"
#include "core/settings/Folders.h"
#include "core/util/NoSpaceNote.h"
#include "download/processing/DownloadItemState.h"
#include "download/processing/ProcessingSteps.h"
#include "download/processing/UserCopyMoveRules.h"
#include "platform/fs/AtomicFile.h"
#include "platform/fs/FileIo.h"
#include "platform/fs/FolderEntries.h"
#include "platform/fs/VersionedFile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace plenk {
namespace {

constexpr const char* kUnit = "HandedDeliveries";
constexpr const char* kSuffix = ".delivery";
// Processing a recorded delivery again is tried this often; one that ends
// every run (a crash in a step) is then reported failed.
constexpr int kMaxRetries = 2;

// One record: its ids, how often it was processed again, its files, the
// last step finished with its files, the reply.
struct Record {
    int mediaValueId = 0;
    int releaseId = -1;
    int retries = 0;
    std::string temporaryPath;
    std::string plainPath;
    int step = kHandedTransferred;
    std::string placedPath;
    std::string xmlPath;
    std::map<std::string, DownloadItem::HandedCopy> copies;
    bool waitsForLogIn = false;  // the last run ended waiting for the next log-in, not in a crash
    // The outcome reports the delivery owes, in the order they are owed,
    // each noted before it is sent and once the service took it.
    std::vector<HandedReport> reports;
    bool outcomeReached = false;  // its processing ended: only its reports are left
    std::string reply;
};

// The step lines stand between the paths and the reply, which is XML: a
// line that begins with this is never part of a reply.
constexpr char kStepMark = '#';

std::string Folder(const std::string& homeFolder) { return homeFolder + "/data/processing/"; }

std::string RecordPath(const std::string& homeFolder, int mediaValueId)
{
    return Folder(homeFolder) + std::to_string(mediaValueId) + kSuffix;
}

// The report lines: "#report completed|failed owed|sent <MediaID>", and
// "#outcome" once the processing ended; an older reader passes over them.
const char* OutcomeWord(DeliveryOutcome outcome)
{
    return outcome == DeliveryOutcome::Completed ? "completed" : outcome == DeliveryOutcome::Failed ? "failed" : "";
}

void WriteReportLines(std::ostream& text, const Record& record)
{
    for (const HandedReport& owed : record.reports)
        text << kStepMark << "report " << OutcomeWord(owed.report.outcome) << (owed.sent ? " sent " : " owed ")
             << owed.report.mediaId << '\n';
    if (record.outcomeReached) text << kStepMark << "outcome\n";
}

void ReadReportLine(const std::string& key, const std::string& value, Record& record)
{
    if (key == "outcome") record.outcomeReached = true;
    if (key != "report") return;
    std::istringstream words(value);
    std::string outcome, state;
    HandedReport owed;
    if (!(words >> outcome >> state >> owed.report.mediaId) || (state != "owed" && state != "sent")) return;
    if (outcome == OutcomeWord(DeliveryOutcome::Completed))
        owed.report.outcome = DeliveryOutcome::Completed;
    else if (outcome != OutcomeWord(DeliveryOutcome::Failed))
        return;
    owed.sent = state == "sent";
    record.reports.push_back(owed);
}

bool Write(const std::string& path, const Record& record)
{
    std::ostringstream text;
    text << record.mediaValueId << '\n'
         << record.releaseId << '\n'
         << record.retries << '\n'
         << record.temporaryPath << '\n'
         << record.plainPath << '\n';
    if (record.step != kHandedTransferred)
        text << kStepMark << "step " << record.step << '\n'
             << kStepMark << "placed " << record.placedPath << '\n'
             << kStepMark << "xml " << record.xmlPath << '\n';
    // Lines an older reader passes over.
    if (record.waitsForLogIn) text << kStepMark << "waits log-in\n";
    for (const auto& [step, copy] : record.copies)
        text << kStepMark << (copy.done ? "done " : "copy ") << step << ' ' << copy.path << '\n';
    WriteReportLines(text, record);
    text << record.reply;
    // Each step's version is appended to the record and synced once; the
    // record's folder is synced only when the record is made.
    std::string error;
    if (platform::WriteVersion(path, text.str(), &error, 0600)) return true;
    WriteLogError("CDLGDOWNLOAD: Cannot record the delivery handed to processing in " + path + ": " + error,
                  PLENK_LOCATION(kUnit));
    return false;
}

bool Read(const std::string& path, Record& record)
{
    std::string bytes;
    if (!platform::ReadLatestVersion(path, bytes)) return false;
    std::istringstream text(bytes);
    std::string ids[3];
    for (std::string& id : ids)
        if (!std::getline(text, id)) return false;
    if (!std::getline(text, record.temporaryPath) || !std::getline(text, record.plainPath)) return false;
    try {
        record.mediaValueId = std::stoi(ids[0]);
        record.releaseId = std::stoi(ids[1]);
        record.retries = std::stoi(ids[2]);
    } catch (const std::exception&) {
        return false;
    }
    while (text.peek() == kStepMark) {
        std::string line;
        std::getline(text, line);
        const auto space = line.find(' ');
        const std::string key = line.substr(1, space == std::string::npos ? std::string::npos : space - 1);
        const std::string value = space == std::string::npos ? std::string() : line.substr(space + 1);
        if (key == "step")
            record.step = std::atoi(value.c_str());
        else if (key == "placed")
            record.placedPath = value;
        else if (key == "xml")
            record.xmlPath = value;
        else if (key == "waits")
            record.waitsForLogIn = true;
        else if ((key == "copy" || key == "done") && value.find(' ') != std::string::npos && value[0] != ' ')
            record.copies[value.substr(0, value.find(' '))] = {value.substr(value.find(' ') + 1), key == "done"};
        else
            ReadReportLine(key, value, record);
    }
    if (record.step < kHandedTransferred || record.step > kHandedDescribed ||
        (record.step != kHandedTransferred && record.placedPath.empty()))
        return false;
    record.reply.assign(std::istreambuf_iterator<char>(text), std::istreambuf_iterator<char>());
    return !record.temporaryPath.empty();
}

// The record files of the home, by path.
std::vector<std::string> RecordFiles(const std::string& homeFolder)
{
    std::vector<std::string> paths;
    if (!IsResolvedHomeFolder(homeFolder)) return paths;
    for (const std::string& name : platform::FolderEntryNames(Folder(homeFolder)))
        if (name.size() > std::string(kSuffix).size() && name.ends_with(kSuffix))
            paths.push_back(Folder(homeFolder) + name);
    return paths;
}

bool Exists(const std::string& path)
{
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The item of one record, on its temporary file under the name the transfer gave it.
std::unique_ptr<DownloadItem> ItemOf(const Record& record, const AgentSettings& settings, bool givenUp)
{
    std::unique_ptr<DownloadItem> item;
    try {
        item = ParseDownloadItemXml(record.reply, settings);
    } catch (const std::exception&) {
        item.reset();
    }
    if (!item || item->parsed != 1 || item->MediaValueID != record.mediaValueId) {
        item = std::make_unique<DownloadItem>();
        item->path_error = "its delivery reply cannot be read again";
    }
    item->MediaValueID = record.mediaValueId;
    item->ReleaseID = record.releaseId;
    item->temporary_path = record.temporaryPath;
    item->state = kItemDownloaded;
    item->handed_copies = record.copies;
    // Processing renames the download and removes its plain copy: only ever files of data/tmp.
    const std::string temporaryFolder = settings.home_folder + "/data/tmp";
    if (!IsNotedPathIn(temporaryFolder, record.temporaryPath)) {
        WriteLogError("CDLGDOWNLOAD: The noted download " + record.temporaryPath + " of the delivery " +
                          std::to_string(record.mediaValueId) + " lies outside " + temporaryFolder,
                      PLENK_LOCATION(kUnit));
        item->temporary_path.clear();
        if (record.step == kHandedTransferred) {
            item->path_error = "its noted download lies outside " + temporaryFolder;
            return item;
        }
    }
    if (record.step != kHandedTransferred) {
        // Placed: what follows needs the reply's fields, never the temporary file.
        item->handed_step = record.step;
        item->placed_path = record.placedPath;
        item->delivery_xml_path = record.xmlPath;
        return item;
    }
    // Processing renames the file first; a run killed after that left it under the plain name.
    const std::string renamed = DownloadedFileName(record.temporaryPath);
    if (!Exists(record.temporaryPath) && renamed != record.temporaryPath && Exists(renamed))
        platform::RenameNoReplace(renamed, record.temporaryPath);
    if (!item->path_error.empty()) return item;
    // The delivery's file now: the last change noted, else the file as it
    // arrived; and the one a placement moves: that change, else the plain copy
    // of an encrypted delivery (whose download stays until it is placed).
    std::string current = record.temporaryPath;
    std::string moved = record.plainPath.empty() ? record.temporaryPath : record.plainPath;
    HandedCopies copies(settings.home_folder, *item);
    const std::string change = copies.LastChange();
    if (!change.empty()) {
        current = moved = copies.PathOf(change);
        // A change writes its file in data/tmp; a note naming anything else is not taken.
        if (!IsNotedPathIn(temporaryFolder, current)) {
            WriteLogError("CDLGDOWNLOAD: The changed file " + current + " of the delivery " +
                              std::to_string(record.mediaValueId) + " lies outside " + temporaryFolder +
                              "; its processing starts afresh",
                          PLENK_LOCATION(kUnit));
            for (const std::string& step : kHandedChanges) copies.Drop(step);
            current = record.temporaryPath;
            moved = record.plainPath.empty() ? record.temporaryPath : record.plainPath;
        }
    }
    // Killed once its file was moved onto the free name noted, before the move
    // was noted: taken as placed only where the placement puts files.
    auto placing = item->handed_copies.find(kHandedPlacing);
    if (placing != item->handed_copies.end() && !Exists(moved) && Exists(placing->second.path)) {
        const std::string folder = FolderOfPath(GetItemDestinationPath(*item));
        if (IsNotedPathIn(folder, placing->second.path)) {
            item->handed_step = kHandedPlaced;
            item->placed_path = placing->second.path;
            return item;
        }
        WriteLogError("CDLGDOWNLOAD: The noted place " + placing->second.path + " of the delivery " +
                          std::to_string(record.mediaValueId) + " lies outside its download folder " + folder +
                          ": not taken for the delivery",
                      PLENK_LOCATION(kUnit));
    }
    if (!change.empty() && current != record.temporaryPath && !Exists(current)) {
        WriteLogError("CDLGDOWNLOAD: The changed file " + current + " of the delivery " +
                          std::to_string(record.mediaValueId) + " is gone; its processing starts afresh",
                      PLENK_LOCATION(kUnit));
        for (const std::string& step : kHandedChanges) copies.Drop(step);
        current = record.temporaryPath;
    }
    item->handed_copies.erase(kHandedPlacing);  // that name may be anyone's by now
    if (givenUp)
        item->path_error = "its processing came to no end in " + std::to_string(kMaxRetries + 1) + " runs";
    else if (!Exists(current))
        item->path_error = "its downloaded file " + current + " is gone";
    return item;
}

// The processing and the check's reports change one record from two threads.
std::mutex g_recordChange;

// Rewrites the record of the delivery `mediaValueId` (whole or not at all)
// as `change` leaves it (nothing when it returns false); false when it has none.
bool ChangeRecord(const std::string& homeFolder, int mediaValueId, const std::function<bool(Record&)>& change)
{
    if (!IsResolvedHomeFolder(homeFolder)) return false;
    std::lock_guard lock(g_recordChange);
    const std::string path = RecordPath(homeFolder, mediaValueId);
    Record record;
    if (!Read(path, record)) return false;
    if (!change(record)) return true;
    // The runs left count from the last step reached once the file is placed.
    if (record.step != kHandedTransferred) record.retries = 0;
    Write(path, record);
    return true;
}

// Rewrites the record of `item` (whole or not at all) as `change` leaves it;
// nothing for a delivery without a record, or a path that would break its line.
void UpdateRecord(const std::string& homeFolder, const DownloadItem& item, const std::vector<std::string>& paths,
                  const std::function<void(Record&)>& change)
{
    for (const std::string& path : paths)
        if (path.find('\n') != std::string::npos) return;  // the step before stands
    ChangeRecord(homeFolder, item.MediaValueID, [&](Record& record) {
        change(record);
        return true;
    });
}

// The steps after the placement that `item` has not finished by its record,
// as the log names them.
std::string StepsLeftUndone(const DownloadItem& item, const AgentSettings& settings)
{
    const auto done = [&](const std::string& step) {
        auto found = item.handed_copies.find(step);
        return found != item.handed_copies.end() && found->second.done;
    };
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

bool IsNotedPathIn(const std::string& folder, const std::string& path)
{
    namespace fs = std::filesystem;
    if (folder.empty() || path.empty() || path.front() != '/') return false;
    const fs::path noted(path);
    const fs::path name = noted.filename();
    if (name.empty() || name == "." || name == "..") return false;
    // The folder it names must be there as written, so that ".." and links resolve as they will at the write.
    std::error_code ec;
    const fs::path parent = fs::canonical(noted.parent_path(), ec);
    if (ec || !fs::is_directory(parent, ec)) return false;
    fs::path base = fs::weakly_canonical(fs::absolute(folder), ec);
    if (ec) return false;
    if (!base.has_filename()) base = base.parent_path();  // a trailing "/"
    if (parent != base) return false;
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? S_ISREG(st.st_mode) : errno == ENOENT;
}

void RecordHandedDelivery(const std::string& homeFolder, const DownloadItem& item)
{
    if (!IsResolvedHomeFolder(homeFolder)) return;
    mkdir((homeFolder + "/data").c_str(), 0755);
    mkdir(Folder(homeFolder).c_str(), 0700);
    Record record;
    record.mediaValueId = item.MediaValueID;
    record.releaseId = item.ReleaseID;
    record.temporaryPath = item.temporary_path;
    record.plainPath = DecryptedAlongPath(item);
    record.reply = item.delivery_reply;
    record.reports.push_back({{DeliveryOutcome::Completed, item.MediaID, item.MediaValueID, item.ReleaseID}, false});
    Write(RecordPath(homeFolder, item.MediaValueID), record);
}

void RecordHandedStep(const std::string& homeFolder, DownloadItem& item, HandedStep step, const std::string& placed,
                      const std::string& xml)
{
    item.handed_step = step;
    item.placed_path = placed;
    item.delivery_xml_path = xml;
    UpdateRecord(homeFolder, item, {placed, xml}, [&](Record& record) {
        record.step = step;
        record.placedPath = placed;
        record.xmlPath = xml;
    });
}

bool HandedCopies::Done(const std::string& step, const std::string& folder)
{
    auto found = m_item.handed_copies.find(step);
    if (found == m_item.handed_copies.end() || !found->second.done) return false;
    const std::string path = found->second.path;
    if (path.empty()) return true;  // finished with no file of its own
    struct stat st {};
    if (!folder.empty() && !IsNotedPathIn(folder, path))
        SetAside(step, "its file " + path + " lies outside " + folder);
    else if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        SetAside(step, "its file " + path + " is not there");
    else
        return true;
    return false;
}

std::string HandedCopies::PathOf(const std::string& step) const
{
    auto found = m_item.handed_copies.find(step);
    return found == m_item.handed_copies.end() ? std::string() : found->second.path;
}

std::string HandedCopies::Choose(const std::string& step, const std::string& fresh)
{
    auto found = m_item.handed_copies.find(step);
    if (found != m_item.handed_copies.end()) {
        if (IsNotedPathIn(FolderOfPath(fresh), found->second.path)) return found->second.path;
        SetAside(step, "its target " + found->second.path + " lies outside " + FolderOfPath(fresh));
    }
    Note(step, {fresh, false});
    return fresh;
}

void HandedCopies::Begin(const std::string& step, const std::string& path) { Note(step, {path, false}); }

void HandedCopies::Finish(const std::string& step, const std::string& path) { Note(step, {path, true}); }

std::string HandedCopies::LastChange() const
{
    std::string last;
    for (const std::string& step : kHandedChanges) {
        auto found = m_item.handed_copies.find(step);
        if (found != m_item.handed_copies.end() && found->second.done && !found->second.path.empty()) last = step;
    }
    return last;
}

void HandedCopies::Drop(const std::string& step)
{
    if (m_item.handed_copies.erase(step) == 0) return;
    UpdateRecord(m_home, m_item, {}, [&](Record& record) { record.copies.erase(step); });
}

void HandedCopies::Note(const std::string& step, const DownloadItem::HandedCopy& note)
{
    m_item.handed_copies[step] = note;
    UpdateRecord(m_home, m_item, {step, note.path}, [&](Record& record) { record.copies[step] = note; });
}

// The record keeps the note until the step notes anew; every later read checks it again.
void HandedCopies::SetAside(const std::string& step, const std::string& why)
{
    WriteLogError("CDLGDOWNLOAD: The step \"" + step + "\" of the delivery " + std::to_string(m_item.MediaValueID) +
                      " starts afresh: " + why,
                  PLENK_LOCATION(kUnit));
    m_item.handed_copies.erase(step);
}

void RecordHandedWait(const std::string& homeFolder, const DownloadItem& item)
{
    UpdateRecord(homeFolder, item, {}, [](Record& record) { record.waitsForLogIn = true; });
}

namespace {

bool OwesReports(const Record& record)
{
    return std::any_of(record.reports.begin(), record.reports.end(),
                       [](const HandedReport& owed) { return !owed.sent; });
}

// The record at `path` goes at its outcome, once the service took every report it owes.
void Forget(const std::string& path, Record& record)
{
    if (!OwesReports(record)) {
        unlink(path.c_str());
        return;
    }
    record.outcomeReached = true;
    Write(path, record);
}

}  // namespace

void ForgetHandedDelivery(const std::string& homeFolder, const DownloadItem& item)
{
    if (!IsResolvedHomeFolder(homeFolder)) return;
    std::lock_guard lock(g_recordChange);
    const std::string path = RecordPath(homeFolder, item.MediaValueID);
    Record record;
    if (Read(path, record))
        Forget(path, record);
    else
        unlink(path.c_str());
}

bool RecordReportOwed(const std::string& homeFolder, const OutcomeReport& report)
{
    return ChangeRecord(homeFolder, report.mediaValueId, [&](Record& record) {
        for (const HandedReport& owed : record.reports)
            if (owed.report.outcome == report.outcome) return false;
        record.reports.push_back({report, false});
        return true;
    });
}

void RecordReportSent(const std::string& homeFolder, const OutcomeReport& report)
{
    if (!IsResolvedHomeFolder(homeFolder)) return;
    std::lock_guard lock(g_recordChange);
    const std::string path = RecordPath(homeFolder, report.mediaValueId);
    Record record;
    if (!Read(path, record)) return;
    for (HandedReport& owed : record.reports)
        if (owed.report.outcome == report.outcome) owed.sent = true;
    if (record.outcomeReached && !OwesReports(record))
        unlink(path.c_str());
    else
        Write(path, record);
}

std::vector<OutcomeReport> OwedHandedReports(const std::string& homeFolder, int mediaValueId)
{
    std::vector<OutcomeReport> owed;
    for (const std::string& path : RecordFiles(homeFolder)) {
        Record record;
        if (!Read(path, record) || (mediaValueId != 0 && record.mediaValueId != mediaValueId)) continue;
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
    for (const std::string& path : RecordFiles(homeFolder)) {
        Record record;
        if (!Read(path, record) || record.outcomeReached) continue;
        files.push_back(record.temporaryPath);
        files.push_back(DownloadedFileName(record.temporaryPath));
        if (!record.plainPath.empty()) files.push_back(record.plainPath);
        for (const std::string& step : kHandedChanges) {
            auto change = record.copies.find(step);
            if (change != record.copies.end() && change->second.done) files.push_back(change->second.path);
        }
    }
    return files;
}

// The half-written records that a run killed while it rewrote one left
// beside it (their writer gone); they are never read.
static void RemoveKilledRecordWrites(const std::string& homeFolder)
{
    if (!IsResolvedHomeFolder(homeFolder)) return;
    const std::string kTempMark = std::string(kSuffix) + ".tmp.";
    for (const std::string& name : platform::FolderEntryNames(Folder(homeFolder))) {
        const auto at = name.find(kTempMark);
        if (at != std::string::npos && at > 0)
            platform::RemoveStaleTempFiles(Folder(homeFolder) + name.substr(0, at + std::string(kSuffix).size()));
    }
}

std::vector<std::unique_ptr<DownloadItem>> TakeHandedDeliveries(const AgentSettings& settings)
{
    std::vector<std::unique_ptr<DownloadItem>> items;
    RemoveKilledRecordWrites(settings.home_folder);
    for (const std::string& path : RecordFiles(settings.home_folder)) {
        Record record;
        if (!Read(path, record)) {
            WriteLogError("CDLGDOWNLOAD: Dropped the unreadable record " + path, PLENK_LOCATION(kUnit));
            unlink(path.c_str());
            continue;
        }
        if (record.outcomeReached) continue;  // its reports go out at the next check
        // Counted before the try, so that a delivery that ends every run is
        // given up; a run that ended waiting for the next log-in is no such run.
        const bool givenUp = !record.waitsForLogIn && record.retries >= kMaxRetries;
        if (givenUp && record.step != kHandedTransferred) {
            // Delivered: the service must not offer it again, whatever of the rest is missing.
            WriteLogError("CDLGDOWNLOAD: The delivery " + std::to_string(record.mediaValueId) +
                              " that an earlier run left unfinished stays at " + record.placedPath +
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
        Write(path, record);
        std::unique_ptr<DownloadItem> item = ItemOf(record, settings, givenUp);
        if (record.step == kHandedTransferred && item->handed_step == kHandedPlaced)
            RecordHandedStep(settings.home_folder, *item, kHandedPlaced, item->placed_path);
        if (item->handed_step != kHandedTransferred && !item->path_error.empty()) {
            WriteLogError("CDLGDOWNLOAD: The delivery " + std::to_string(record.mediaValueId) +
                              " that an earlier run left unfinished stays at " + record.placedPath + ": " +
                              item->path_error,
                          PLENK_LOCATION(kUnit));
            Forget(path, record);
            continue;
        }
        if (item->handed_step != kHandedTransferred)
            WriteLogInfo("CDLGDOWNLOAD: Finishing the delivery " + std::to_string(record.mediaValueId) +
                             " that an earlier run left unfinished after placing it at " + item->placed_path,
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
