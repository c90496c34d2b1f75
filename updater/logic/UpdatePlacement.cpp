/*
 * Checks an update list and moves its downloaded files into the home, all or none.
 * UpdateListRefusal judges names and paths alone. Place then runs Check on the fetched files,
 * takes the placing lock, undoes an interrupted placing, lets Plan build the moves and records
 * them before the first rename. Plan merges the settings through MergeSettings and sets modes on
 * the sources, so the renames are the first step that touches installed files. A failed rename
 * goes to RollBack, which restores from the same moves. m_names runs parallel to those moves, and
 * m_mergedSettings names the private copy until it is installed or deleted.
 */
#include "updater/logic/UpdatePlacement.h"

#include "core/settings/Folders.h"
#include "core/util/UpdaterHandOver.h"
#include "core/util/Utility.h"
#include "platform/fs/FileIo.h"
#include "platform/fs/TempFile.h"
#include "updater/logic/ConfigMerge.h"
#include "updater/logic/UpdateLocations.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plenk {
namespace {

bool IsNamed(const std::string& name, const char* wanted) { return strcasecmp(name.c_str(), wanted) == 0; }

// Letter case does not count, so "Config.XML" is merged as the settings file and not placed in the
// home as an ordinary one.
bool IsSettingsFile(const std::string& name) { return IsNamed(name, "config.xml"); }

// Where a listed file goes: the settings and a new updater have places of their own.
std::string TargetOf(const std::string& homeDir, const std::string& name)
{
    if (IsSettingsFile(name)) return SettingsFilePath(homeDir);
    if (IsNamed(name, kUpdaterProgram)) return StagedUpdaterPath(homeDir);
    return homeDir + "/" + name;
}

// Names come from the update list and may hold control characters, so they are escaped before they
// enter a message.
std::string Quoted(const std::string& name) { return "\"" + EscapeControls(name) + "\""; }

// What the home keeps for itself where an update's files are fetched or
// placed: its data folder, its in-use lock, the folders below data/tmp that
// other parts of the program work in, and the staged updater's record. Names
// are compared exactly, as the file system does.
bool IsHomeOwnPath(const std::string& homeDir, const std::string& path)
{
    const std::string own[] = {homeDir + "/data", HomeInUseLockPath(homeDir), homeDir + "/data/tmp/copy",
                               homeDir + "/data/tmp/upload", StagedUpdaterRecordPath(homeDir)};
    // Whole paths are compared, not prefixes: "<home>/data" itself is held back, while
    // "<home>/data/tmp/x" passes, as update files are fetched there.
    return std::find(std::begin(own), std::end(own), path) != std::end(own);
}

}  // namespace

std::string UpdateListRefusal(const std::string& homeDir, const UpdateDictionary& dictionary)
{
    // The folder is judged before the files, because each file's local path is built on it. The
    // first problem found is the one returned.
    const std::string folder = UpdateFolderPath(homeDir, dictionary.UpdateDirectory);
    if (folder.empty()) return "UpdateDirectory " + Quoted(dictionary.UpdateDirectory) + " is not one plain name";
    const PlacingRecord record(homeDir);
    const auto isPlacingOwn = [&](const std::string& path) {
        return path == record.RollbackFolder() || path == record.LockPath();
    };
    if (isPlacingOwn(folder))
        return "UpdateDirectory " + Quoted(dictionary.UpdateDirectory) + " is reserved for the files an update replaces";
    // The staged updater is a file there; a folder in its place would hold off every new updater.
    if (IsHomeOwnPath(homeDir, folder) || folder == StagedUpdaterPath(homeDir))
        return "UpdateDirectory " + Quoted(dictionary.UpdateDirectory) + " is reserved for the home's own use";
    // Holds targets, not names: "config.xml" and "CONFIG.XML" differ as texts but both lead to the
    // settings file. Placing both would move the first new file aside as if it were the installed
    // one.
    std::set<std::string> targets;
    for (std::size_t i = 0; i < dictionary.Files.size(); ++i) {
        const std::string& name = dictionary.Files[i].FileName;
        const std::string entry = "FileName " + Quoted(name) + " (entry " + std::to_string(i + 1) + ")";
        const std::string local = UpdateFileLocalPath(folder, name);
        if (local.empty()) return entry + " is not one plain name";
        if (isPlacingOwn(local)) return entry + " is reserved for the files an update replaces";
        const std::string target = TargetOf(homeDir, name);
        // Both ends matter. With an empty UpdateDirectory a file named "copy" would be fetched to
        // data/tmp/copy, though its target is <home>/copy; a file named "data" is the opposite
        // case, with only its target reserved.
        if (IsHomeOwnPath(homeDir, local) || IsHomeOwnPath(homeDir, target))
            return entry + " is reserved for the home's own use";
        if (!targets.insert(target).second) return entry + " goes where an earlier entry goes";
    }
    return {};
}

mode_t PlacedFileMode(const std::string& path)
{
    // Stays zeroed when the file cannot be opened; n is then 0, neither test matches and the mode
    // is 0644.
    char head[4] = {};
    const platform::InputFile file(path);
    const ssize_t n = file.fd() >= 0 ? platform::ReadSome(file.fd(), head, sizeof head) : 0;
    // The literal is split because "E" is a hex digit and would otherwise be read as part of the
    // \x7f escape.
    const bool elf = n == 4 && std::memcmp(head,
                                           "\x7f"
                                           "ELF",
                                           4) == 0;
    const bool script = n >= 2 && head[0] == '#' && head[1] == '!';
    return elf || script ? 0755 : 0644;
}

// m_record is built from m_homeDir, as homeDir has been moved from by then. This relies on
// m_homeDir being declared before m_record.
UpdatePlacement::UpdatePlacement(std::string homeDir, std::string updateFolder, LogSink log)
    : m_homeDir(std::move(homeDir)), m_updateFolder(std::move(updateFolder)), m_log(std::move(log)),
      m_record(m_homeDir)
{
}

// Covers the early returns of Place, which leave the merged copy on disk.
UpdatePlacement::~UpdatePlacement() { DropMergedSettings(); }

void UpdatePlacement::Fail(const std::string& name, const std::string& reason)
{
    m_log("PLENK Updater App: Failed to copy: " + name + " (" + reason + ")");
}

void UpdatePlacement::DropMergedSettings()
{
    if (!m_mergedSettings.empty()) unlink(m_mergedSettings.c_str());
    m_mergedSettings.clear();
}

// Only reads, so it can run before the lock is taken. The first file that fails ends the whole
// placing.
bool UpdatePlacement::Check(const std::vector<UpdateFileEntry>& files)
{
    for (const UpdateFileEntry& file : files) {
        const std::string source = UpdateFileLocalPath(m_updateFolder, file.FileName);
        // lstat does not follow links, so a symbolic link in the update folder counts as not
        // downloaded.
        struct stat st {};
        if (source.empty() || lstat(source.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            Fail(file.FileName, "not downloaded");
            return false;
        }
        // A listed size of 0 or less means no size to compare with.
        if (file.FileSize > 0 && st.st_size != file.FileSize) {
            Fail(file.FileName, "not of the listed size");
            return false;
        }
    }
    return true;
}

bool UpdatePlacement::MergeSettings(const std::string& name, const std::string& source, const std::string& target)
{
    // The merged copy holds the user's passwords: a private temporary file
    // that the start-up sweep knows, removed on every end of the placing.
    std::string merged;
    const int fd = platform::CreateTempBeside(source, merged);
    if (fd < 0) {
        Fail(name, std::strerror(errno));
        return false;
    }
    // Only the name is needed from here on, as MergeConfigFile takes paths.
    close(fd);
    // Noted before the merge, so that a copy left by a failed merge is deleted too.
    m_mergedSettings = merged;
    if (MergeConfigFile(source, target, merged, m_log)) return true;
    m_log("PLENK Updater App: Start Update File: " + name);
    m_log("PLENK Updater App: Compelte Update File: " + name);
    Fail(name, "settings not merged");
    return false;
}

// Prepares the sources and works out the moves without changing an installed file; a false return
// therefore needs no rollback.
bool UpdatePlacement::Plan(const std::vector<UpdateFileEntry>& files, std::vector<PlacingMove>& moves)
{
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string& name = files[i].FileName;
        PlacingMove move{TargetOf(m_homeDir, name), {}, UpdateFileLocalPath(m_updateFolder, name)};
        mode_t mode = 0;
        if (IsSettingsFile(name)) {
            if (!MergeSettings(name, move.source, move.target)) return false;
            move.source = m_mergedSettings;
            mode = 0600;  // passwords and the pass phrase are inside
        } else {
            mode = PlacedFileMode(move.source);
        }
        // Done on the source, before any rename, so a file never appears in its place with the
        // wrong mode.
        if (chmod(move.source.c_str(), mode) != 0 || !platform::SyncFile(move.source)) {
            Fail(name, std::strerror(errno));
            return false;
        }
        // Happens when UpdateDirectory is empty and the updater is listed under its exact name: it
        // was fetched straight to its staged path. The mode has been set above, but no move is
        // planned.
        if (move.source == move.target) continue;  // already staged where it belongs
        struct stat st {};
        // A symbolic link is moved aside itself, not the file it points to. When nothing is found,
        // kept stays empty and Place skips the step aside.
        if (lstat(move.target.c_str(), &st) == 0) {
            if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
                Fail(name, "something that is not a file stands in its place");
                return false;
            }
            // Named by its place in the list: a kept name never grows past what the folder takes.
            move.kept = m_record.RollbackFolder() + "/" + std::to_string(i);
        }
        // Both lists grow together, after the skip above, so m_names[i] belongs to moves[i]. Kept
        // names use the list index instead: if entry 0 is skipped, moves[0] may be kept as "1".
        moves.push_back(std::move(move));
        m_names.push_back(name);
    }
    return true;
}

bool UpdatePlacement::Place(const std::vector<UpdateFileEntry>& files)
{
    if (!Check(files)) return false;
    // Held until Place returns, so the undo, the renames and a rollback all happen under it.
    const platform::FileLock lock = m_record.Lock();
    if (!lock.locked()) {
        m_log("PLENK Updater App: The lock of update placings cannot be taken: " + lock.problem() +
              "; nothing is placed");
        return false;
    }
    // A placing interrupted before is undone first: its kept files are the installed ones.
    if (UndoRecordedPlacing(m_record, m_log) == UpdateRecovery::Failed) {
        m_log("PLENK Updater App: An interrupted update could not be undone; nothing is placed");
        return false;
    }
    // Only after the undo, since the kept files of an interrupted placing may be the sole copies
    // of installed files. Leftovers go now, as the new kept names start from the same numbers.
    std::error_code ec;
    std::filesystem::remove_all(m_record.RollbackFolder(), ec);

    std::vector<PlacingMove> moves;
    m_names.clear();
    if (!Plan(files, moves)) return false;
    // Must precede the first rename: without the record, a placing killed half-way could not be
    // undone at the next start.
    if (!m_record.Write(moves)) {
        m_log("PLENK Updater App: The placing cannot be recorded; nothing is placed");
        std::filesystem::remove_all(m_record.RollbackFolder(), ec);
        return false;
    }
    for (std::size_t i = 0; i < moves.size(); ++i) {
        const PlacingMove& move = moves[i];
        const std::string& name = m_names[i];
        if (IsSettingsFile(name)) {
            m_log("PLENK Updater App: Start Update File: " + name);
            m_log("PLENK Updater App: Compelte Update File: " + name);
        } else {
            m_log("PLENK Updater App: Update File: " + name);
        }
        // Plain renames within the home's file system: each one whole or not at all.
        if (!move.kept.empty() && std::rename(move.target.c_str(), move.kept.c_str()) != 0) {
            Fail(name, std::string("the installed file cannot be moved aside: ") + std::strerror(errno));
            return RollBack(moves);
        }
        // On a failure here the installed file may already be aside, so RollBack gets the whole
        // plan, including moves not yet made.
        if (std::rename(move.source.c_str(), move.target.c_str()) != 0) {
            Fail(name, std::strerror(errno));
            return RollBack(moves);
        }
    }
    // Stays -1 when no updater is listed. A failing file_size returns the largest unsigned value,
    // which the cast also turns into -1, so nothing is recorded then either.
    std::int64_t updaterSize = -1;
    for (const UpdateFileEntry& file : files)
        if (IsNamed(file.FileName, kUpdaterProgram))
            updaterSize = static_cast<std::int64_t>(std::filesystem::file_size(StagedUpdaterPath(m_homeDir), ec));
    // A failure is only logged; the other files stay placed and Place still returns true.
    if (updaterSize >= 0 && !RecordStagedUpdater(m_homeDir, updaterSize))
        m_log("PLENK Updater App: The new updater could not be recorded; it is left out");
    // Comes after the last rename, as the record is what lets an interrupted placing be undone.
    m_record.Commit();
    m_mergedSettings.clear();  // now the installed settings file
    // The merged copy was moved, not the downloaded settings file, which is still in the update
    // folder and is removed here.
    for (const UpdateFileEntry& file : files)
        if (IsSettingsFile(file.FileName)) unlink(UpdateFileLocalPath(m_updateFolder, file.FileName).c_str());
    return true;
}

// Returns false in either case, so that Place can return its result directly. The closing line is
// logged only when Restore reports success.
bool UpdatePlacement::RollBack(const std::vector<PlacingMove>& moves)
{
    if (m_record.Restore(moves, m_log))
        m_log("PLENK Updater App: Update rolled back, the installed files are unchanged");
    return false;
}

}  // namespace plenk
