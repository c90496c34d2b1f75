#include "download/processing/HandedDeliveries.h"

#include "core/log/Log.h"
#include "core/settings/Folders.h"
#include "core/util/NoSpaceNote.h"
#include "core/util/Utility.h"
#include "download/processing/DamagedHandedRecords.h"
#include "download/processing/DownloadItemState.h"
#include "download/processing/ProcessingSteps.h"
#include "download/processing/RecordFields.h"
#include "download/processing/UserCopyMoveRules.h"
#include "download/processing/WriterTargetFolders.h"
#include "platform/crypto/Md5.h"
#include "platform/fs/AtomicFile.h"
#include "platform/fs/FileIo.h"
#include "platform/fs/FolderEntries.h"
#include "platform/fs/TempFile.h"
#include "platform/fs/VersionedFile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <mutex>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace plenk {

// The notes of an item, as the record reads and writes them.
struct HandedRecordNotes {
    using Note = HandedNotes::Note;
    static HandedNotes::Note& Placed(DownloadItem& item) { return item.handed_notes.m_placed; }
    static HandedNotes::Note& Xml(DownloadItem& item) { return item.handed_notes.m_xml; }
    static std::map<std::string, HandedNotes::Note>& Steps(DownloadItem& item) { return item.handed_notes.m_steps; }
};

namespace {

using Note = HandedRecordNotes::Note;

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

// The step lines stand between the paths and the reply, which is XML: a
// line that begins with this is never part of a reply.
constexpr char kStepMark = '#';

std::string Folder(const std::string& homeFolder) { return homeFolder + "/data/processing/"; }

std::string RecordPath(const std::string& homeFolder, int mediaValueId)
{
    return Folder(homeFolder) + std::to_string(mediaValueId) + kSuffix;
}

// "<size> <inode>" as a record notes them; anything else identifies nothing.
NotedIdentity IdentityIn(const std::string& text)
{
    const auto space = text.find(' ');
    if (space == std::string::npos) return {};
    const auto size = WholeField<std::int64_t>(std::string_view(text).substr(0, space));
    const auto inode = WholeField<std::uint64_t>(std::string_view(text).substr(space + 1));
    if (!size || !inode || *size < 0) return {};
    return {*size, *inode};
}

// "<size> <md5>" as a record notes the bytes a call is to leave; anything else notes none.
NotedBytes BytesIn(const std::string& text)
{
    const auto space = text.find(' ');
    if (space == std::string::npos) return {};
    const auto size = WholeField<std::int64_t>(std::string_view(text).substr(0, space));
    const std::string md5 = text.substr(space + 1);
    if (!size || *size < 0 || md5.size() != 32 || md5.find_first_not_of("0123456789abcdef") != std::string::npos)
        return {};
    return {*size, md5};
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

// False for a report line its writer never wrote: what the record owes is not guessed.
bool ReadReportLine(const std::string& key, const std::string& value, Record& record)
{
    if (key == "outcome") record.outcomeReached = true;
    if (key != "report") return true;
    std::istringstream words(value);
    std::string outcome, state, mediaId;
    HandedReport owed;
    if (!(words >> outcome >> state >> mediaId) || !words.eof() || (state != "owed" && state != "sent") ||
        !WholeField<int>(mediaId))
        return false;
    owed.report.mediaId = *WholeField<int>(mediaId);
    if (outcome == OutcomeWord(DeliveryOutcome::Completed))
        owed.report.outcome = DeliveryOutcome::Completed;
    else if (outcome != OutcomeWord(DeliveryOutcome::Failed))
        return false;
    owed.sent = state == "sent";
    record.reports.push_back(owed);
    return true;
}

bool Write(const std::string& path, const Record& record)
{
    std::ostringstream text;
    text << record.mediaValueId << '\n'
         << record.releaseId << '\n'
         << record.retries << '\n'
         << record.temporaryPath << '\n'
         << record.plainPath << '\n';
    // What identifies a noted file follows its note, on a line an older reader passes over.
    const auto identity = [&](const std::string& key, const NotedIdentity& id) {
        if (id.size >= 0) text << kStepMark << key << ' ' << id.size << ' ' << id.inode << '\n';
    };
    const auto bytes = [&](const std::string& key, const NotedBytes& noted) {
        if (noted.size >= 0) text << kStepMark << key << ' ' << noted.size << ' ' << noted.md5 << '\n';
    };
    if (record.step != kHandedTransferred) {
        text << kStepMark << "step " << record.step << '\n'
             << kStepMark << "placed " << record.placed.path << '\n'
             << kStepMark << "xml " << record.xml.path << '\n';
        identity("placed-id", record.placed.identity);
        identity("xml-id", record.xml.identity);
        bytes("placed-bytes", record.placed.bytes);
        bytes("xml-bytes", record.xml.bytes);
    }
    // Lines an older reader passes over.
    if (record.waitsForLogIn) text << kStepMark << "waits log-in\n";
    if (!record.setAside.empty()) text << kStepMark << "set-aside " << record.setAside << '\n';
    for (const auto& [step, copy] : record.copies) {
        text << kStepMark << (copy.done ? "done " : "copy ") << step << ' ' << copy.path << '\n';
        identity("id " + step, copy.identity);
        bytes("bytes " + step, copy.bytes);
    }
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
    record = {};  // nothing of a read before (a refused one) stays
    std::string bytes;
    if (!platform::ReadLatestVersion(path, bytes)) return false;
    std::istringstream text(bytes);
    std::string ids[3];
    for (std::string& id : ids)
        if (!std::getline(text, id)) return false;
    if (!std::getline(text, record.temporaryPath) || !std::getline(text, record.plainPath)) return false;
    const auto mediaValueId = WholeField<int>(ids[0]), releaseId = WholeField<int>(ids[1]),
               retries = WholeField<int>(ids[2]);
    // A record's delivery is its file name's: one whose id line says otherwise is damaged.
    if (!mediaValueId || !releaseId || !retries || mediaValueId != IdOfRecordName(path)) return false;
    record.mediaValueId = *mediaValueId;
    record.releaseId = *releaseId;
    record.retries = *retries;
    std::map<std::string, NotedIdentity> identities;
    std::map<std::string, NotedBytes> noted;
    while (text.peek() == kStepMark) {
        std::string line;
        std::getline(text, line);
        const auto space = line.find(' ');
        const std::string key = line.substr(1, space == std::string::npos ? std::string::npos : space - 1);
        const std::string value = space == std::string::npos ? std::string() : line.substr(space + 1);
        if (key == "step")
            record.step = WholeField<int>(value).value_or(-1);  // no number: refused below
        else if (key == "placed")
            record.placed.path = value;
        else if (key == "xml")
            record.xml.path = value;
        else if (key == "placed-id")
            record.placed.identity = IdentityIn(value);
        else if (key == "xml-id")
            record.xml.identity = IdentityIn(value);
        else if (key == "placed-bytes")
            record.placed.bytes = BytesIn(value);
        else if (key == "xml-bytes")
            record.xml.bytes = BytesIn(value);
        else if (key == "id" && value.find(' ') != std::string::npos)
            identities[value.substr(0, value.find(' '))] = IdentityIn(value.substr(value.find(' ') + 1));
        else if (key == "bytes" && value.find(' ') != std::string::npos)
            noted[value.substr(0, value.find(' '))] = BytesIn(value.substr(value.find(' ') + 1));
        else if (key == "waits")
            record.waitsForLogIn = true;
        else if (key == "set-aside")
            record.setAside = value;
        else if ((key == "copy" || key == "done") && value.find(' ') != std::string::npos && value[0] != ' ')
            record.copies[value.substr(0, value.find(' '))] = {value.substr(value.find(' ') + 1), key == "done", {}};
        else if (!ReadReportLine(key, value, record))
            return false;
    }
    for (auto& [step, copy] : record.copies)
        if (auto found = identities.find(step); found != identities.end()) copy.identity = found->second;
    for (auto& [step, copy] : record.copies)
        if (auto found = noted.find(step); found != noted.end()) copy.bytes = found->second;
    if (record.step < kHandedTransferred || record.step > kHandedDescribed ||
        (record.step != kHandedTransferred && record.placed.path.empty()))
        return false;
    record.reply.assign(std::istreambuf_iterator<char>(text), std::istreambuf_iterator<char>());
    return !record.temporaryPath.empty() || !record.setAside.empty();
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

// What identifies the regular file at `path` (nothing when there is none).
NotedIdentity IdentityAt(const std::string& path)
{
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    return {static_cast<std::int64_t>(st.st_size), static_cast<std::uint64_t>(st.st_ino)};
}

bool Exists(const std::string& path) { return IdentityAt(path).size >= 0; }

// The item of a record standing in for a damaged one: it names no file,
// so its failure removes nothing.
std::unique_ptr<DownloadItem> StandInItem(const Record& record)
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
    if (damaged.mediaValueId && !Exists(damaged.path)) {
        Record standIn;
        standIn.mediaValueId = *damaged.mediaValueId;
        standIn.releaseId = damaged.releaseId;
        standIn.setAside = damaged.asidePath;
        if (!Write(damaged.path, standIn)) return;  // stays on its intermediate name for the next start
    }
    if (!EndSetAside(damaged)) {
        WriteLogError("CDLGDOWNLOAD: Cannot set aside the damaged record " + damaged.intermediatePath + " as " +
                          damaged.asidePath + ": " + std::strerror(errno),
                      PLENK_LOCATION(kUnit));
        return;
    }
    WriteLogError("CDLGDOWNLOAD: The record " + damaged.path + " cannot be read (" + damaged.why +
                      "): set aside as " + damaged.asidePath + ", nothing it names removed; " +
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
    return Exists(path);
}

// Whether `path` holds the bytes a call noted it was to leave there.
bool HoldsNotedBytes(const std::string& path, const NotedBytes& noted)
{
    std::string md5;
    return noted.size >= 0 && IdentityAt(path).size == noted.size && platform::Md5HexOfFile(path, md5) &&
           md5 == noted.md5;
}

// Whether `path` is still the file a note identified, or holds the bytes the
// call noted with it left there (a note with neither proves nothing).
bool IsNotedFile(const std::string& path, const Note& noted)
{
    const NotedIdentity now = IdentityAt(path);
    return (noted.identity.size >= 0 && now.size == noted.identity.size && now.inode == noted.identity.inode) ||
           HoldsNotedBytes(path, noted.bytes);
}

// Why the file at a noted path is not taken, for the log.
std::string NotTheFileNoted(const Note& noted)
{
    return noted.identity.size < 0 && noted.bytes.size < 0 ? " was noted without what identifies it (an older record)"
                                                           : " is not the file noted";
}

// Whether both files hold the same bytes: a copy found whole on its target.
bool SameBytes(const std::string& a, const std::string& b)
{
    const NotedIdentity first = IdentityAt(a), second = IdentityAt(b);
    if (first.size < 0 || first.size != second.size) return false;
    std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
    std::vector<char> p(1 << 16), q(1 << 16);
    while (x && y) {
        x.read(p.data(), static_cast<std::streamsize>(p.size()));
        y.read(q.data(), static_cast<std::streamsize>(q.size()));
        if (x.gcount() != y.gcount() || std::memcmp(p.data(), q.data(), static_cast<std::size_t>(x.gcount())) != 0)
            return false;
    }
    return x.eof() && y.eof();
}

// The delivery a record's reply announces; null when it cannot be read as the record's.
std::unique_ptr<DownloadItem> ReplyItem(const Record& record, const AgentSettings& settings)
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
std::unique_ptr<DownloadItem> ItemOf(Record& record, const AgentSettings& settings, bool givenUp)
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
        HandedRecordNotes::Placed(*item) = record.placed;
        HandedRecordNotes::Xml(*item) = record.xml;
        return item;
    }
    // Processing renames the file first; a run killed after that left it under the plain name.
    const std::string renamed = DownloadedFileName(record.temporaryPath);
    if (!Exists(record.temporaryPath) && renamed != record.temporaryPath && Exists(renamed))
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
    const Note placedNote{placed, true, IdentityAt(placed)}, xmlNote{xml, true, IdentityAt(xml)};
    HandedRecordNotes::Placed(item) = placedNote;
    HandedRecordNotes::Xml(item) = xmlNote;
    UpdateRecord(homeFolder, item, {placed, xml}, [&](Record& record) {
        record.step = step;
        record.placed = placedNote;
        record.xml = xmlNote;
    });
}

std::string HandedCopies::Verified(const std::string& step, const std::string& folder, bool setAside)
{
    auto found = m_item.handed_notes.m_steps.find(step);
    if (found == m_item.handed_notes.m_steps.end() || !found->second.done || found->second.path.empty()) return {};
    const Note note = found->second;
    std::string why;
    if (!IsNotedPathIn(folder, note.path))
        why = "its file " + note.path + " lies outside " + folder;
    else if (!Exists(note.path))
        why = "its file " + note.path + " is not there";
    else if (!IsNotedFile(note.path, note))
        why = "its file " + note.path + NotTheFileNoted(note);
    else
        return note.path;
    if (setAside) SetAside(step, why);
    return {};
}

bool HandedCopies::Done(const std::string& step, const std::string& folder)
{
    // Finished with no file of its own, or with its file as it left it.
    return m_item.handed_notes.Finished(step) &&
           (m_item.handed_notes.m_steps[step].path.empty() || !Verified(step, folder, true).empty());
}

std::string HandedCopies::DoneFile(const std::string& step, const std::string& folder)
{
    return Verified(step, folder, true);
}

std::string HandedCopies::LeftBehind(const std::string& step, const std::string& folder)
{
    return Verified(step, folder, false);
}

std::string HandedCopies::Choose(const std::string& step, const std::string& fresh, const std::string& source,
                                 const NotedBytes& bytes)
{
    auto found = m_item.handed_notes.m_steps.find(step);
    if (found != m_item.handed_notes.m_steps.end()) {
        const Note note = found->second;
        const std::string folder = FolderOfPath(fresh);
        if (note.path == fresh) return fresh;  // the name the step takes now anyway
        if (!IsNotedPathIn(folder, note.path))
            SetAside(step, "its target " + note.path + " lies outside " + folder);
        else if (!Exists(note.path) || IsNotedFile(note.path, note) ||
                 (!source.empty() && SameBytes(source, note.path)))
            return note.path;
        else
            SetAside(step, "its target " + note.path + " holds a file that is not the step's own");
    }
    Keep(step, {fresh, false, source.empty() ? NotedIdentity{} : IdentityAt(source), bytes});
    return fresh;
}

NotedBytes HandedCopies::BytesOf(std::string_view text)
{
    return {static_cast<std::int64_t>(text.size()), platform::Md5Hex(text)};
}

NotedBytes HandedCopies::BytesAt(const std::string& path)
{
    NotedBytes bytes{IdentityAt(path).size, {}};
    if (bytes.size < 0 || !platform::Md5HexOfFile(path, bytes.md5)) return {};
    return bytes;
}

namespace {

bool WriteWhole(const std::string& path, const std::string& text, std::string* error)
{
    // A write of it that a kill cut short left its temporary file beside it.
    platform::RemoveStaleTempFiles(path);
    return platform::WriteFileAtomically(path, text, error);
}

}  // namespace

std::string HandedCopies::WriteNew(const std::string& step, const std::string& fresh, const std::string& text,
                                   std::string* error)
{
    const std::string target = Choose(step, fresh, {}, BytesOf(text));
    return WriteWhole(target, text, error) ? target : std::string();
}

bool HandedCopies::Intended(const std::string& step, const std::string& target)
{
    auto found = m_item.handed_notes.m_steps.find(step);
    if (found != m_item.handed_notes.m_steps.end() && !found->second.done && found->second.path == target) return true;
    WriteLogError("CDLGDOWNLOAD: The step \"" + step + "\" of the delivery " + std::to_string(m_item.MediaValueID) +
                      " did not note " + target + " as its target: nothing is written there",
                  PLENK_LOCATION(kUnit));
    errno = EPERM;
    return false;
}

bool HandedCopies::Copy(const std::string& step, const std::string& source, const std::string& target)
{
    return Intended(step, target) && CopyFileWhole(source, target);
}

bool HandedCopies::RemoveMoved(const std::string& step, const std::string& source, const std::string& target)
{
    return Intended(step, target) && unlink(source.c_str()) == 0;
}

bool HandedCopies::Move(const std::string& step, const std::string& source, const std::string& target)
{
    if (!Intended(step, target)) return false;
    return PlaceDurably(source, target, [&] {
        auto found = m_item.handed_notes.m_steps.find(step);
        if (found == m_item.handed_notes.m_steps.end() || found->second.done) return;
        Note note = found->second;
        note.bytes = BytesAt(source);
        Keep(step, note);
    });
}

bool HandedCopies::Rewrite(const std::string& path, const std::string& text, std::string* error)
{
    const NotedBytes bytes = BytesOf(text);
    RenoteEvery(path, [&](Note& note) { note.bytes = bytes; });
    return WriteWhole(path, text, error);
}

std::string HandedCopies::Arrived(const std::string& step, const std::string& folder)
{
    auto found = m_item.handed_notes.m_steps.find(step);
    if (found == m_item.handed_notes.m_steps.end() || found->second.done) return {};
    const Note note = found->second;
    if (!IsNotedPathIn(folder, note.path))
        SetAside(step, "its target " + note.path + " lies outside " + folder);
    else if (!Exists(note.path))
        return {};
    else if (!IsNotedFile(note.path, note))
        SetAside(step, "its target " + note.path + NotTheFileNoted(note));
    else
        return note.path;
    return {};
}

namespace {

HandedCopies::NotedPlace Checked(const Note& note, const std::vector<std::string>& folders)
{
    bool inside = false;
    for (const std::string& folder : folders) inside = inside || IsNotedPathIn(folder, note.path);
    if (!inside) return {{}, note.path + " lies outside " + (folders.empty() ? std::string() : folders.front()), false};
    // Gone: nothing of anyone else is taken for it.
    if (!Exists(note.path) || IsNotedFile(note.path, note)) return {note.path, {}, false};
    return {{}, note.path + NotTheFileNoted(note), note.identity.size < 0 && note.bytes.size < 0};
}

}  // namespace

HandedCopies::NotedPlace HandedCopies::Placed(const std::vector<std::string>& folders) const
{
    if (m_item.handed_step == kHandedTransferred) return {{}, "was never placed", false};
    return Checked(m_item.handed_notes.m_placed, folders);
}

HandedCopies::NotedPlace HandedCopies::Xml(const std::vector<std::string>& folders) const
{
    if (m_item.handed_step < kHandedDescribed) return {{}, "was never written", false};
    return Checked(m_item.handed_notes.m_xml, folders);
}

void HandedCopies::Begin(const std::string& step, const std::string& note) { Keep(step, {note, false, {}}); }

void HandedCopies::Finish(const std::string& step, const std::string& path)
{
    Keep(step, {path, true, path.empty() ? NotedIdentity{} : IdentityAt(path)});
}

void HandedCopies::Rewritten(const std::string& path)
{
    const NotedIdentity now = IdentityAt(path);
    RenoteEvery(path, [&](Note& note) { note.identity = now; });
}

void HandedCopies::RenoteEvery(const std::string& path, const std::function<void(HandedNotes::Note&)>& change)
{
    const auto renote = [&](Note& note) {
        if (note.path == path) change(note);
    };
    HandedNotes& notes = m_item.handed_notes;
    renote(notes.m_placed);
    renote(notes.m_xml);
    for (auto& [step, note] : notes.m_steps) renote(note);
    UpdateRecord(m_home, m_item, {}, [&](Record& record) {
        renote(record.placed);
        renote(record.xml);
        for (auto& [step, note] : record.copies) renote(note);
    });
}

std::string HandedCopies::ProgramNote() const
{
    auto found = m_item.handed_notes.m_steps.find(kHandedRuleProgram);
    return found == m_item.handed_notes.m_steps.end() ? std::string() : found->second.path;
}

std::string HandedCopies::LastChange() const
{
    std::string last;
    for (const std::string& step : kHandedChanges) {
        auto found = m_item.handed_notes.m_steps.find(step);
        if (found != m_item.handed_notes.m_steps.end() && found->second.done && !found->second.path.empty())
            last = step;
    }
    return last;
}

void HandedCopies::Drop(const std::string& step)
{
    if (m_item.handed_notes.m_steps.erase(step) == 0) return;
    UpdateRecord(m_home, m_item, {}, [&](Record& record) { record.copies.erase(step); });
}

void HandedCopies::Keep(const std::string& step, const HandedNotes::Note& note)
{
    m_item.handed_notes.m_steps[step] = note;
    UpdateRecord(m_home, m_item, {step, note.path}, [&](Record& record) { record.copies[step] = note; });
}

// The record keeps the note until the step notes anew; every later read checks it again.
void HandedCopies::SetAside(const std::string& step, const std::string& why)
{
    WriteLogError("CDLGDOWNLOAD: The step \"" + step + "\" of the delivery " + std::to_string(m_item.MediaValueID) +
                      " starts afresh: " + why,
                  PLENK_LOCATION(kUnit));
    m_item.handed_notes.m_steps.erase(step);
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

bool HandedRecordStands(const std::string& homeFolder, int mediaValueId)
{
    struct stat st {};
    return IsResolvedHomeFolder(homeFolder) && lstat(RecordPath(homeFolder, mediaValueId).c_str(), &st) == 0;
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
    std::set<std::string> read;
    for (const std::string& path : RecordFiles(homeFolder)) {
        Record record;
        if (!Read(path, record)) continue;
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
            FilesNamedInUnreadRecords(Folder(homeFolder), homeFolder + "/data/tmp/",
                                      [&](const std::string& path) { return read.count(path) > 0; });
        files.insert(files.end(), named.begin(), named.end());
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

namespace {

// What killed writes of the files a record notes left beside them, whatever
// this run then does with the delivery: the atomic writer's temporary files
// whose writer process is gone, and those of the whole-file copies (their
// names tell no writer, but nothing writes a noted file before its record is
// taken). A note counts only right in a folder the delivery's processing
// writes in: nothing beside a path put there by anyone else is touched.
void RemoveKilledWritesOfNotes(const Record& record, const AgentSettings& settings)
{
    if (!record.setAside.empty()) return;  // nothing a damaged record names is touched
    std::vector<std::string> targets = {record.placed.path, record.xml.path};
    for (const auto& [step, note] : record.copies) targets.push_back(note.path);
    const std::unique_ptr<DownloadItem> item = ReplyItem(record, settings);
    const std::vector<std::string> folders =
        item ? DeliveryWriteFolders(settings, *item) : WriterTargetFolders(settings);
    for (const std::string& target : targets) {
        if (std::none_of(folders.begin(), folders.end(),
                         [&](const std::string& folder) { return IsNotedPathIn(folder, target); }))
            continue;
        const int removed = platform::RemoveTempFilesOfGoneWriters(target) + platform::RemoveTempFilesBeside(target);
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
        for (const DamagedRecord& damaged : SetAsidesUnderWay(Folder(settings.home_folder))) EndSettingAside(damaged);
    for (const std::string& path : RecordFiles(settings.home_folder)) {
        Record record;
        if (!Read(path, record) && (!SetAsideDamaged(path) || !Read(path, record))) continue;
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
        Write(path, record);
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
