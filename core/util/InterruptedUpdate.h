#pragma once
#include "platform/fs/FileLock.h"

#include <functional>
#include <string>
#include <vector>

namespace plenk {

// An update is placed by renames: each installed file is moved aside into
// <home>/data/tmp/rollback (named by its place in the update's list), then
// the new one renamed into its place. A record of every planned move
// (data/tmp/rollback/placing.record) is written before the first one and
// removed once the last has succeeded, so a placing killed half-way is found
// at the next start of PLENKAPP or PLENKAPPUpdate and undone: the
// installation is then all old again.
struct PlacingMove {
    std::string target;  // where the new file goes
    std::string kept;    // where the installed file is kept meanwhile; empty: nothing stood at the target
    std::string source;  // the new file
};

using PlacingLog = std::function<void(const std::string&)>;

class PlacingRecord final {
public:
    explicit PlacingRecord(std::string homeFolder);

    std::string RollbackFolder() const { return m_home + "/data/tmp/rollback"; }
    std::string RecordPath() const { return RollbackFolder() + "/placing.record"; }
    std::string LockPath() const { return RollbackFolder() + ".lock"; }

    // Held while files are placed or put back: one placing at a time, and
    // none undone while another process is still placing.
    platform::FileLock Lock() const;

    // Every path must lie below the home folder. Written whole and flushed
    // before the first move; false when it cannot be.
    bool Write(const std::vector<PlacingMove>& moves) const;
    bool Read(std::vector<PlacingMove>& moves) const;
    bool Exists() const;

    // The placing is complete: the record and the kept files go.
    void Commit() const;

    // Puts every kept file back and removes every new file placed where
    // nothing stood, last move first; moves not made yet are skipped. True
    // when all is as before: the record and the rollback folder then go.
    bool Restore(const std::vector<PlacingMove>& moves, const PlacingLog& log) const;

private:
    std::string m_home;
};

enum class UpdateRecovery {
    Nothing,   // no interrupted placing
    Restored,  // the installed files are the old ones again
    Failed,    // some could not be put back; the record stays for the next start
};

// Called first at the start of PLENKAPP and PLENKAPPUpdate, before anything
// else of the installation is loaded. Touches nothing unless `homeFolder` is
// an existing folder. Kept files of a completed placing are removed. Where
// the placings' lock cannot be taken, nothing is touched either (said in
// `log`; Failed while a record is there).
UpdateRecovery RecoverInterruptedUpdate(const std::string& homeFolder, const PlacingLog& log = {});

// Undoes the placing that the record describes, with log lines; Nothing
// without a record. The caller holds the record's lock.
UpdateRecovery UndoRecordedPlacing(const PlacingRecord& record, const PlacingLog& log);

// The one message for the user; empty for Nothing.
std::string UpdateRecoveryMessage(UpdateRecovery recovery);

}  // namespace plenk
