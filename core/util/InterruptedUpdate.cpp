/*
 * Keeps a record on disk of the files an update places, so that a placing cut short can be undone.
 * The record has to be written before the first file moves; Commit deletes it, and as long as it
 * exists the placing counts as unfinished. RecoverInterruptedUpdate takes the lock, looks for the
 * record and has UndoRecordedPlacing read it and restore the files.
 */
#include "core/util/InterruptedUpdate.h"

#include "platform/fs/AtomicFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace plenk {
namespace {

constexpr const char* kRecordHeader = "PLENK placing 1";
constexpr std::size_t kMaxRecordBytes = 4 * 1024 * 1024;

bool Exists(const std::string& path)
{
    // lstat does not follow links, so a link whose target is gone still counts as existing.
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

// A path below the home folder, kept relative in the record: no "." or ".."
// component, no control characters (they would break the line form).
bool IsPlainRelative(const std::string& path)
{
    if (path.empty() || path.front() == '/') return false;
    for (char c : path)
        if (static_cast<unsigned char>(c) < 0x20) return false;
    std::stringstream parts(path);
    for (std::string part; std::getline(parts, part, '/');)
        if (part.empty() || part == "." || part == "..") return false;
    return true;
}

}  // namespace

PlacingRecord::PlacingRecord(std::string homeFolder) : m_home(std::move(homeFolder)) {}

platform::FileLock PlacingRecord::Lock() const { return platform::FileLock(LockPath()); }

bool PlacingRecord::Exists() const { return plenk::Exists(RecordPath()); }

bool PlacingRecord::Write(const std::vector<PlacingMove>& moves) const
{
    // The closing slash keeps a home of "/home/ann" from matching "/home/anna/file".
    const std::string prefix = m_home + "/";
    auto relative = [&](const std::string& path, std::string& out) {
        // An empty path passes here because a move without a kept file is valid; target and source
        // are checked for being empty below.
        if (path.empty()) return out.clear(), true;
        if (path.compare(0, prefix.size(), prefix) != 0) return false;
        out = path.substr(prefix.size());
        return IsPlainRelative(out);
    };
    std::string text = std::string(kRecordHeader) + "\n";
    for (const PlacingMove& move : moves) {
        std::string target, kept, source;
        if (!relative(move.target, target) || !relative(move.kept, kept) || !relative(move.source, source) ||
            target.empty() || source.empty())
            return false;
        // One line for each move, with tabs between the fields. Without a kept file two tabs stand
        // side by side, as in "bin/app", tab, tab, "new/app", and Read gets an empty field back.
        text += target + "\t" + kept + "\t" + source + "\n";
    }
    std::error_code ec;
    std::filesystem::create_directories(RollbackFolder(), ec);
    return platform::WriteFileAtomically(RecordPath(), text, nullptr, 0600);
}

bool PlacingRecord::Read(std::vector<PlacingMove>& moves) const
{
    std::string text;
    if (!platform::ReadRegularFile(RecordPath(), kMaxRecordBytes, text)) return false;
    std::stringstream lines(text);
    std::string line;
    // Only this exact first line is accepted, so a record of another form is refused before the
    // caller's list is touched.
    if (!std::getline(lines, line) || line != kRecordHeader) return false;
    moves.clear();
    while (std::getline(lines, line)) {
        std::string fields[3];
        std::stringstream parts(line);
        // Fields missing from a short line stay empty, and an empty target or source is refused
        // below.
        for (std::string& field : fields) std::getline(parts, field, '\t');
        const auto& [target, kept, source] = fields;
        // Checked again on reading because Restore renames and unlinks these paths: an absolute
        // one or one with ".." must not get that far. After a false return the list may hold the
        // lines read before, so it must not be used.
        if (!IsPlainRelative(target) || !IsPlainRelative(source) || (!kept.empty() && !IsPlainRelative(kept)))
            return false;
        moves.push_back({m_home + "/" + target, kept.empty() ? std::string() : m_home + "/" + kept,
                         m_home + "/" + source});
    }
    return true;
}

void PlacingRecord::Commit() const
{
    // The record goes first. A stop between the two steps leaves only a folder that the next
    // recovery clears away; the other way round, a record would remain whose kept files are gone.
    unlink(RecordPath().c_str());  // from here on the placing counts as done
    std::error_code ec;
    std::filesystem::remove_all(RollbackFolder(), ec);
}

bool PlacingRecord::Restore(const std::vector<PlacingMove>& moves, const PlacingLog& log) const
{
    bool whole = true;
    // Undone from last to first, so if a target was placed twice it ends up with the file it had
    // before the first move.
    for (auto it = moves.rbegin(); it != moves.rend(); ++it) {
        bool restored = true;
        if (!it->kept.empty()) {
            // Missing when this move was never made (or was put back already).
            if (plenk::Exists(it->kept)) restored = std::rename(it->kept.c_str(), it->target.c_str()) == 0;
        } else {
            // Nothing stood here when the placing began: whatever is here now is ours.
            restored = unlink(it->target.c_str()) == 0 || errno == ENOENT;
        }
        if (!restored) {
            // One failure does not stop the others. Commit is then skipped, so the record and the
            // kept files stay for another attempt.
            whole = false;
            if (log) log("PLENK Updater App: Could not restore: " + it->target + " (" + std::strerror(errno) + ")");
        }
    }
    if (whole) Commit();
    return whole;
}

UpdateRecovery RecoverInterruptedUpdate(const std::string& homeFolder, const PlacingLog& log)
{
    struct stat st {};
    if (homeFolder.empty() || stat(homeFolder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return UpdateRecovery::Nothing;
    PlacingRecord record(homeFolder);
    // Without a rollback folder there is nothing to undo, and the lock is not asked for.
    if (!plenk::Exists(record.RollbackFolder())) return UpdateRecovery::Nothing;
    const platform::FileLock lock = record.Lock();
    if (!lock.locked()) {
        // Without it an updater may be placing files this very moment.
        if (log) log("PLENK Updater App: The lock of update placings cannot be taken: " + lock.problem());
        // A record that cannot be handled without the lock is reported as Failed; without a record
        // there is nothing to undo.
        return record.Exists() ? UpdateRecovery::Failed : UpdateRecovery::Nothing;
    }
    // Looked at under the lock, so that an updater holding it cannot write or remove the record
    // between this test and the undo.
    if (!record.Exists()) {
        // Kept files of a placing that completed: nothing to undo.
        std::error_code ec;
        std::filesystem::remove_all(record.RollbackFolder(), ec);
        return UpdateRecovery::Nothing;
    }
    return UndoRecordedPlacing(record, log);
}

// Takes no lock itself, so the caller has to hold the one from record.Lock(), as
// RecoverInterruptedUpdate does.
UpdateRecovery UndoRecordedPlacing(const PlacingRecord& record, const PlacingLog& log)
{
    if (!record.Exists()) return UpdateRecovery::Nothing;
    std::vector<PlacingMove> moves;
    // An unreadable record is left where it is, so later calls report Failed again until it is
    // gone or readable.
    if (!record.Read(moves)) {
        if (log) log("PLENK Updater App: The record of an interrupted update cannot be read: " + record.RecordPath());
        return UpdateRecovery::Failed;
    }
    if (log) log("PLENK Updater App: An interrupted update is undone");
    if (!record.Restore(moves, log)) return UpdateRecovery::Failed;
    if (log) log("PLENK Updater App: The files of the interrupted update are restored");
    return UpdateRecovery::Restored;
}

std::string UpdateRecoveryMessage(UpdateRecovery recovery)
{
    switch (recovery) {
        case UpdateRecovery::Restored:
            return "An update of PLENK Manager was interrupted. The previous version has been restored.";
        case UpdateRecovery::Failed:
            return "An update of PLENK Manager was interrupted and could not be undone. Please reinstall PLENK "
                   "Manager.";
        // When nothing was interrupted the text is empty, meaning there is no message to show.
        default:
            return {};
    }
}

}  // namespace plenk
