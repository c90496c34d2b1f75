#include "updater/logic/UpdatePlacement.h"

#include "core/settings/Folders.h"
#include "core/util/UpdaterHandOver.h"
#include "core/util/Utility.h"
#include "updater/logic/ConfigMerge.h"
#include "updater/logic/UpdateLocations.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plenk {
namespace {

bool IsNamed(const std::string& name, const char* wanted) { return strcasecmp(name.c_str(), wanted) == 0; }

bool IsSettingsFile(const std::string& name) { return IsNamed(name, "config.xml"); }

// Flushes a file's data before it takes its place.
bool SyncFile(const std::string& path)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = fsync(fd) == 0;
    close(fd);
    return synced;
}

}  // namespace

mode_t PlacedFileMode(const std::string& path)
{
    char head[4] = {};
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ssize_t n = fd >= 0 ? read(fd, head, sizeof head) : 0;
    if (fd >= 0) close(fd);
    const bool elf = n == 4 && std::memcmp(head,
                                           "\x7f"
                                           "ELF",
                                           4) == 0;
    const bool script = n >= 2 && head[0] == '#' && head[1] == '!';
    return elf || script ? 0755 : 0644;
}

UpdatePlacement::UpdatePlacement(std::string homeDir, std::string updateFolder, LogSink log)
    : m_homeDir(std::move(homeDir)), m_updateFolder(std::move(updateFolder)), m_log(std::move(log))
{
}

std::string UpdatePlacement::TargetOf(const std::string& name) const
{
    if (IsSettingsFile(name)) return SettingsFilePath(m_homeDir);
    if (IsNamed(name, kUpdaterProgram)) return StagedUpdaterPath(m_homeDir);
    return m_homeDir + "/" + name;
}

void UpdatePlacement::Fail(const std::string& name, const std::string& reason)
{
    m_log("PLENK Updater App: Failed to copy: " + name + " (" + reason + ")");
}

bool UpdatePlacement::Check(const std::vector<UpdateFileEntry>& files)
{
    for (const UpdateFileEntry& file : files) {
        const std::string source = UpdateFileLocalPath(m_updateFolder, file.FileName);
        struct stat st {};
        if (source.empty() || lstat(source.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            Fail(file.FileName, "not downloaded");
            return false;
        }
        if (file.FileSize > 0 && st.st_size != file.FileSize) {
            Fail(file.FileName, "not of the listed size");
            return false;
        }
    }
    return true;
}

bool UpdatePlacement::Place(const std::vector<UpdateFileEntry>& files)
{
    m_placed.clear();
    m_updaterSize = -1;
    if (!Check(files)) return false;
    std::error_code ec;
    std::filesystem::remove_all(RollbackFolder(), ec);
    std::filesystem::create_directories(RollbackFolder(), ec);
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (!PlaceOne(files[i], i)) {
            RollBack();
            if (m_updaterSize >= 0) DiscardStagedUpdater(m_homeDir);
            return false;
        }
    }
    std::filesystem::remove_all(RollbackFolder(), ec);
    if (m_updaterSize >= 0 && !RecordStagedUpdater(m_homeDir, m_updaterSize))
        m_log("PLENK Updater App: The new updater could not be recorded; it is left out");
    return true;
}

bool UpdatePlacement::PlaceOne(const UpdateFileEntry& file, std::size_t index)
{
    const std::string& name = file.FileName;
    const std::string source = UpdateFileLocalPath(m_updateFolder, name);
    const std::string target = TargetOf(name);
    if (!IsSettingsFile(name)) {
        m_log("PLENK Updater App: Update File: " + name);
        if (!MoveInto(source, target, PlacedFileMode(source), index, name)) return false;
        std::error_code ec;
        if (target == StagedUpdaterPath(m_homeDir)) m_updaterSize = std::filesystem::file_size(target, ec);
        return true;
    }
    m_log("PLENK Updater App: Start Update File: " + name);
    const bool merged = MergeConfigFile(source, target, m_log);
    m_log("PLENK Updater App: Compelte Update File: " + name);
    if (!merged) {
        Fail(name, "settings not merged");
        return false;
    }
    struct stat installed {};
    const mode_t mode = stat(target.c_str(), &installed) == 0 ? (installed.st_mode & 07777) : 0600;
    return MoveInto(source, target, mode, index, name);
}

bool UpdatePlacement::MoveInto(const std::string& source, const std::string& target, mode_t mode, std::size_t index,
                               const std::string& name)
{
    if (chmod(source.c_str(), mode) != 0 || !SyncFile(source)) {
        Fail(name, std::strerror(errno));
        return false;
    }
    if (source == target) return true;  // already staged where it belongs
    struct stat st {};
    Placed placed{target, {}};
    if (lstat(target.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
            Fail(name, "something that is not a file stands in its place");
            return false;
        }
        placed.keptOld = RollbackFolder() + "/" + std::to_string(index) + "-" + name;
        if (!MoveFileWithPathLimit(target, placed.keptOld)) {
            Fail(name, std::string("the installed file cannot be moved aside: ") + std::strerror(errno));
            return false;
        }
    }
    if (!MoveFileWithPathLimit(source, target)) {
        Fail(name, std::strerror(errno));
        if (!placed.keptOld.empty()) MoveFileWithPathLimit(placed.keptOld, target);
        return false;
    }
    m_placed.push_back(std::move(placed));
    return true;
}

void UpdatePlacement::RollBack()
{
    for (auto it = m_placed.rbegin(); it != m_placed.rend(); ++it) {
        const bool restored = it->keptOld.empty() ? (unlink(it->target.c_str()) == 0 || errno == ENOENT)
                                                  : MoveFileWithPathLimit(it->keptOld, it->target);
        if (!restored) m_log("PLENK Updater App: Could not restore: " + it->target + " (kept in the rollback folder)");
    }
    if (!m_placed.empty()) m_log("PLENK Updater App: Update rolled back, the installed files are unchanged");
    m_placed.clear();
}

}  // namespace plenk
