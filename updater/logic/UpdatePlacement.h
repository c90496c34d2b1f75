#pragma once
#include "core/util/InterruptedUpdate.h"
#include "updater/logic/UpdateDictionary.h"

#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace plenk {

// Mode of a placed file by its content: programs (ELF, or a "#!" script)
// 0755, anything else 0644.
mode_t PlacedFileMode(const std::string& path);

// Why an update list cannot be placed, naming the entry; empty when it can.
// Checked before any download: every name plain, the update folder not the
// placing's own (its kept files, its lock), nothing fetched or placed where
// the home keeps its own (its data folder, its in-use lock, the staged
// updater's record and the like), no installed file listed twice.
std::string UpdateListRefusal(const std::string& homeDir, const UpdateDictionary& dictionary);

// Puts the downloaded files of an update into the install folder, all or
// none. Every file is checked first (there, a regular file, of the listed
// size) and "config.xml" (any letter case) merged with the user's values into
// a private copy; then the planned moves are recorded, and in dictionary
// order each installed file is moved aside into data/tmp/rollback (named by
// its index in the list) and the new one renamed into its place with its mode. The settings go to
// data/config/config.xml, always 0600; a new updater goes to
// data/tmp/PLENKAPPUpdate, recorded as staged whole once all succeeded. On
// any failure every file placed so far is taken back and the replaced ones
// restored; a placing killed half-way is undone at the next start
// (RecoverInterruptedUpdate). The merged copy never outlives the placing.
class UpdatePlacement final {
public:
    using LogSink = std::function<void(const std::string&)>;

    UpdatePlacement(std::string homeDir, std::string updateFolder, LogSink log);
    ~UpdatePlacement();
    UpdatePlacement(const UpdatePlacement&) = delete;
    UpdatePlacement& operator=(const UpdatePlacement&) = delete;

    // True when every file is in place.
    bool Place(const std::vector<UpdateFileEntry>& files);

    std::string RollbackFolder() const { return m_record.RollbackFolder(); }

private:
    bool Check(const std::vector<UpdateFileEntry>& files);
    bool MergeSettings(const std::string& name, const std::string& source, const std::string& target);
    bool Plan(const std::vector<UpdateFileEntry>& files, std::vector<PlacingMove>& moves);
    bool RollBack(const std::vector<PlacingMove>& moves);
    void DropMergedSettings();
    void Fail(const std::string& name, const std::string& reason);

    std::string m_homeDir;
    std::string m_updateFolder;
    LogSink m_log;
    PlacingRecord m_record;
    std::vector<std::string> m_names;  // the file name of each planned move
    std::string m_mergedSettings;      // the private merged copy while it exists
};

}  // namespace plenk
