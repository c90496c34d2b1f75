/*
 * Turns a delivery's processing record into text and back, and lets callers change one note of it
 * in place. The text is five fixed lines, then "#" note lines, then the reply to its end, so the
 * order in which they are written is what lets them be read. A change takes the mutex, reads the
 * latest version, lets a callback alter the parsed record and writes the whole text as a new
 * version. The reader refuses a record whose ids, step or report lines do not parse, and drops an
 * identity or byte note it cannot parse while keeping the rest.
 */
#include "download/processing/HandedRecordFormat.h"

#include "core/log/Log.h"
#include "core/settings/Folders.h"
#include "download/processing/DamagedHandedRecords.h"
#include "download/processing/RecordFields.h"
#include "platform/fs/FolderEntries.h"
#include "platform/fs/VersionedFile.h"

#include <iterator>
#include <sstream>
#include <sys/stat.h>

namespace plenk {
namespace {

constexpr const char* kUnit = "HandedRecordFormat";

// The step lines stand between the paths and the reply, which is XML: a
// line that begins with this is never part of a reply.
constexpr char kStepMark = '#';

// "<size> <inode> <modified>" as a record notes them; "<size> <inode>", an
// older version's, identifies a file without its modification time (which
// proves nothing); anything else identifies nothing.
NotedIdentity IdentityIn(const std::string& text)
{
    // Splits at the first two spaces: "4096 77 1500" gives size 4096, inode 77, modified 1500,
    // while "4096 77" gives the same file with modified -1. A time that is present but malformed
    // voids the whole identity instead of falling back to the two-number form.
    const auto first = text.find(' ');
    if (first == std::string::npos) return {};
    const auto second = text.find(' ', first + 1);
    const std::string_view line(text);
    const auto size = WholeField<std::int64_t>(line.substr(0, first));
    const auto inode = WholeField<std::uint64_t>(
        line.substr(first + 1, second == std::string::npos ? std::string_view::npos : second - first - 1));
    if (!size || !inode || *size < 0) return {};
    if (second == std::string::npos) return {*size, *inode, -1};
    const auto modified = WholeField<std::int64_t>(line.substr(second + 1));
    if (!modified || *modified < 0) return {};
    return {*size, *inode, *modified};
}

// "<size> <md5>" as a record notes the bytes a call is to leave; anything else notes none.
NotedBytes BytesIn(const std::string& text)
{
    const auto space = text.find(' ');
    if (space == std::string::npos) return {};
    const auto size = WholeField<std::int64_t>(std::string_view(text).substr(0, space));
    const std::string md5 = text.substr(space + 1);
    // Only 32 lowercase hex digits pass, so a digest cut short or in capitals counts as no note,
    // and a later comparison cannot rest on it.
    if (!size || *size < 0 || md5.size() != 32 || md5.find_first_not_of("0123456789abcdef") != std::string::npos)
        return {};
    return {*size, md5};
}

// The report lines: "#report completed|failed owed|sent <MediaID>", and
// "#outcome" once the processing ended; an older reader passes over them.
const char* OutcomeWord(DeliveryOutcome outcome)
{
    // An outcome other than these two has no word here; the empty word it would write is one that
    // ReadReportLine refuses.
    return outcome == DeliveryOutcome::Completed ? "completed" : outcome == DeliveryOutcome::Failed ? "failed" : "";
}

void WriteReportLines(std::ostream& text, const HandedRecord& record)
{
    for (const HandedReport& owed : record.reports)
        text << kStepMark << "report " << OutcomeWord(owed.report.outcome) << (owed.sent ? " sent " : " owed ")
             << owed.report.mediaId << '\n';
    if (record.outcomeReached) text << kStepMark << "outcome\n";
}

// False for a report line its writer never wrote: what the record owes is not guessed.
bool ReadReportLine(const std::string& key, const std::string& value, HandedRecord& record)
{
    // An "outcome" line sets its flag and then leaves through the next test, which also lets
    // unknown keys pass as read.
    if (key == "outcome") record.outcomeReached = true;
    if (key != "report") return true;
    std::istringstream words(value);
    std::string outcome, state, mediaId;
    HandedReport owed;
    // The media id is read as a word first, so that "12x" is refused by WholeField instead of
    // being taken as 12. Reading the last word must also reach the end of the line: a fourth word,
    // or even a trailing space, refuses the record.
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

}  // namespace

std::string HandedRecordFolder(const std::string& homeFolder) { return homeFolder + "/data/processing/"; }

std::string HandedRecordPath(const std::string& homeFolder, int mediaValueId)
{
    return HandedRecordFolder(homeFolder) + std::to_string(mediaValueId) + kHandedRecordSuffix;
}

bool WriteHandedRecord(const std::string& path, const HandedRecord& record)
{
    std::ostringstream text;
    // These five lines have no keys and are read by position, so their order cannot change and
    // none can be left out, even when a path is empty.
    text << record.mediaValueId << '\n'
         << record.releaseId << '\n'
         << record.retries << '\n'
         << record.temporaryPath << '\n'
         << record.plainPath << '\n';
    // What identifies a noted file follows its note, on a line an older reader passes over.
    const auto identity = [&](const std::string& key, const NotedIdentity& id) {
        // An unknown identity (size -1) gets no line, and the reader then leaves the field at its
        // default. One without a time is written back in its two-number form, so rewriting a
        // record does not invent a time.
        if (id.size < 0) return;
        text << kStepMark << key << ' ' << id.size << ' ' << id.inode;
        if (id.modified >= 0) text << ' ' << id.modified;
        text << '\n';
    };
    const auto bytes = [&](const std::string& key, const NotedBytes& noted) {
        if (noted.size >= 0) text << kStepMark << key << ' ' << noted.size << ' ' << noted.md5 << '\n';
    };
    // A step of kHandedTransferred is what the reader assumes without a step line, so the step and
    // its files are written only once the delivery got further.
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
    // The reader ends the step name at the first space, so a step name must hold none, while a
    // path may: "#done rule1 /a b/c.wav" gives step "rule1" and path "/a b/c.wav". The identity
    // line of that step reads "#id rule1 4096 77 1500".
    for (const auto& [step, copy] : record.copies) {
        text << kStepMark << (copy.done ? "done " : "copy ") << step << ' ' << copy.path << '\n';
        identity("id " + step, copy.identity);
        bytes("bytes " + step, copy.bytes);
    }
    WriteReportLines(text, record);
    // The reply goes last and unchanged, with no newline added: everything after the last note
    // line belongs to it, its own line breaks included.
    text << record.reply;
    // Each step's version is appended to the record and synced once; the
    // record's folder is synced only when the record is made.
    std::string error;
    if (platform::WriteVersion(path, text.str(), &error, 0600)) return true;
    WriteLogError("CDLGDOWNLOAD: Cannot record the delivery handed to processing in " + path + ": " + error,
                  PLENK_LOCATION(kUnit));
    return false;
}

// Fills `record` as it goes, so after false it may hold part of a refused record and its fields
// must not be used.
bool ReadHandedRecord(const std::string& path, HandedRecord& record)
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
    // Identities and bytes are collected by step and joined to the copies after the loop, because
    // reading a "copy" or "done" line replaces that step's whole note. The lines may therefore
    // come in either order, and an identity for a step without a copy is dropped.
    std::map<std::string, NotedIdentity> identities;
    std::map<std::string, NotedBytes> noted;
    // Stops without consuming at the first line that does not begin with the mark, which leaves
    // the stream at the first byte of the reply. An empty reply ends the loop at the end of the
    // text.
    while (text.peek() == kStepMark) {
        std::string line;
        std::getline(text, line);
        const auto space = line.find(' ');
        // For "#step 2" the space is at 5, so the key is the 4 characters after the mark, "step",
        // and the value is "2". A line without a space, such as "#outcome", is all key with an
        // empty value.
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
            record.copies[value.substr(0, value.find(' '))] = {
                value.substr(value.find(' ') + 1), key == "done", {}, {}};
        else if (!ReadReportLine(key, value, record))
            return false;
    }
    for (auto& [step, copy] : record.copies)
        if (auto found = identities.find(step); found != identities.end()) copy.identity = found->second;
    for (auto& [step, copy] : record.copies)
        if (auto found = noted.find(step); found != noted.end()) copy.bytes = found->second;
    // A step past the transfer means the file is in its place, so such a record without a placed
    // path has nothing for the remaining steps to work on.
    if (record.step < kHandedTransferred || record.step > kHandedDescribed ||
        (record.step != kHandedTransferred && record.placed.path.empty()))
        return false;
    record.reply.assign(std::istreambuf_iterator<char>(text), std::istreambuf_iterator<char>());
    // Without a temporary path a record is accepted only when it stands in for a damaged one,
    // which has no download to name.
    return !record.temporaryPath.empty() || !record.setAside.empty();
}

std::vector<std::string> HandedRecordFiles(const std::string& homeFolder)
{
    std::vector<std::string> paths;
    if (!IsResolvedHomeFolder(homeFolder)) return paths;
    // The length test leaves out a file named just ".delivery", which has no id before the suffix.
    for (const std::string& name : platform::FolderEntryNames(HandedRecordFolder(homeFolder)))
        if (name.size() > std::string(kHandedRecordSuffix).size() && name.ends_with(kHandedRecordSuffix))
            paths.push_back(HandedRecordFolder(homeFolder) + name);
    return paths;
}

NotedIdentity NotedIdentityAt(const std::string& path)
{
    struct stat st {};
    // Using lstat makes a link fail the regular-file test, so a link put in a noted file's place
    // is not taken for that file.
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    // The time is in nanoseconds since the epoch: 2 s and 5 ns become 2000000005, so two writes
    // within one second can still differ.
    return {static_cast<std::int64_t>(st.st_size), static_cast<std::uint64_t>(st.st_ino),
            static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

std::mutex& HandedRecordMutex()
{
    static std::mutex mutex;
    return mutex;
}

bool ChangeHandedRecord(const std::string& homeFolder, int mediaValueId,
                        const std::function<bool(HandedRecord&)>& change)
{
    if (!IsResolvedHomeFolder(homeFolder)) return false;
    // Held from the read to the write: otherwise two threads could start from the same version and
    // the later write would drop the other's note. The mutex is not recursive, so `change` must
    // not call anything that takes it again.
    std::lock_guard lock(HandedRecordMutex());
    const std::string path = HandedRecordPath(homeFolder, mediaValueId);
    HandedRecord record;
    if (!ReadHandedRecord(path, record)) return false;
    // Nothing to change still returns true, which keeps it apart from a delivery that has no
    // readable record.
    if (!change(record)) return true;
    // The runs left count from the last step reached once the file is placed.
    if (record.step != kHandedTransferred) record.retries = 0;
    WriteHandedRecord(path, record);
    return true;
}

void UpdateHandedRecord(const std::string& homeFolder, const DownloadItem& item, const std::vector<std::string>& paths,
                        const std::function<void(HandedRecord&)>& change)
{
    // A newline in a path would end its note line early and let the rest be read as another note
    // or as the reply, so the whole change is dropped and the record stays as it was.
    for (const std::string& path : paths)
        if (path.find('\n') != std::string::npos) return;  // the step before stands
    ChangeHandedRecord(homeFolder, item.MediaValueID, [&](HandedRecord& record) {
        change(record);
        return true;
    });
}

}  // namespace plenk
