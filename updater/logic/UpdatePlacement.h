#pragma once
#include "updater/logic/UpdateDictionary.h"

#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace plenk {

// Mode of a placed file by its content: programs (ELF, or a "#!" script)
// 0755, anything else 0644.
mode_t PlacedFileMode(const std::string& path);

// Puts the downloaded files of an update into the install folder, all or
// none. Every file is checked first (there, a regular file, of the listed
// size); then, in dictionary order, each installed file is moved aside into
// data/tmp/rollback and the new one renamed into its place with its mode.
// "config.xml" (any letter case) is merged with the user's values and goes to
// data/config/config.xml with the installed file's mode; a new updater goes
// to data/tmp/PLENKAPPUpdate, recorded as staged whole once all succeeded.
// On any failure every file placed so far is taken back and the replaced
// ones restored: the installation is as it was.
class UpdatePlacement final {
public:
    using LogSink = std::function<void(const std::string&)>;

    UpdatePlacement(std::string homeDir, std::string updateFolder, LogSink log);

    // True when every file is in place.
    bool Place(const std::vector<UpdateFileEntry>& files);

    std::string RollbackFolder() const { return m_homeDir + "/data/tmp/rollback"; }

private:
    struct Placed {
        std::string target;
        std::string keptOld;  // empty: nothing stood at the target before
    };
    bool Check(const std::vector<UpdateFileEntry>& files);
    bool PlaceOne(const UpdateFileEntry& file, std::size_t index);
    bool MoveInto(const std::string& source, const std::string& target, mode_t mode, std::size_t index,
                  const std::string& name);
    void RollBack();
    std::string TargetOf(const std::string& name) const;
    void Fail(const std::string& name, const std::string& reason);

    std::string m_homeDir;
    std::string m_updateFolder;
    LogSink m_log;
    std::vector<Placed> m_placed;
    std::int64_t m_updaterSize = -1;  // >= 0 once a new updater is staged
};

}  // namespace plenk
