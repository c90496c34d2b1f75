/*
 * Finds temporary files by their names and unlinks those that the calling sweep's rule condemns.
 * The sweeps differ in that rule, a Verdict, and share one loop, which lists a folder, parses the
 * names, checks type and owner, asks the Verdict and tells the outcome. Four of them look beside
 * one path; the last walks a folder tree, whatever the files' targets. No state is kept between
 * calls, and a file that vanishes midway is passed over, so two processes may sweep the same
 * folder.
 */
#include "platform/fs/TempSweeps.h"

#include "platform/fs/FileIo.h"
#include "platform/fs/FolderEntries.h"
#include "platform/fs/PathNames.h"
#include "platform/fs/TempFile.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace plenk::platform {
namespace {

// Why a temporary file of ours is to go now; nothing: it stays.
using Verdict = std::function<std::optional<std::string>(const TempName&, const struct stat&)>;

// Signal 0 delivers nothing and only asks whether the process exists. EPERM means it runs under
// another user, so ESRCH alone counts as gone. The pid > 0 test comes first because kill takes 0
// and negative numbers as process groups.
bool WriterGone(long pid) { return pid > 0 && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH; }

std::string GoneWhy(long pid) { return "its writer (process " + std::to_string(pid) + ") is gone"; }

// Removes the entries of `folder` that are temporary files of ours (of
// `target` when given: TempNameOf), regular files of this user, that
// `verdict` gives a reason for; each removal told. A file named in an older
// version's form never goes, whatever the verdict would say: a user names
// files so too, and nothing tells the two apart. It is told to `kept` when
// given. How many were removed.
int RemoveTemporaries(const std::string& folder, const std::string& target, const Verdict& verdict,
                      const TempRemovalNotice& notice, const TempKeptNotice& kept = {})
{
    // A folder of "/" stays "/" and "/var/x" becomes "/var/x/", so the paths told to the caller
    // hold no doubled slash.
    const std::string prefix = folder + (folder.ends_with('/') ? "" : "/");
    int removed = 0;
    for (const std::string& name : FolderEntryNames(folder)) {
        const TempName temp = TempNameOf(name, target);
        if (temp.form == TempForm::None) continue;
        const std::string path = prefix + name;
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) continue;
        if (temp.form == TempForm::OlderWriter) {
            if (kept)
                kept(path, "its name has the form older versions gave the temporary files of " + prefix + target +
                               ", but it may be a user's file");
            continue;
        }
        const std::optional<std::string> why = verdict(temp, st);
        if (!why) continue;
        const int error = UnlinkEntry(path);
        if (error == ENOENT) continue;  // another sweep took it meanwhile
        // Other failures are not counted but still reach `notice` with their error number.
        if (error == 0) ++removed;
        if (notice) notice(path, *why, error);
    }
    return removed;
}

// Splits `path` into the folder to list and the target name the entries must belong to.
int RemoveTemporariesOf(const std::string& path, const Verdict& verdict, const TempRemovalNotice& notice,
                        const TempKeptNotice& kept = {})
{
    return RemoveTemporaries(FolderOf(path), NameAfterLastSlash(path), verdict, notice, kept);
}

}  // namespace

int RemoveStaleTempFiles(const std::string& path, const TempRemovalNotice& notice, std::chrono::seconds age)
{
    const std::time_t now = std::time(nullptr);
    return RemoveTemporariesOf(
        path,
        [&](const TempName& temp, const struct stat& st) -> std::optional<std::string> {
            if (temp.form != TempForm::Writer) return std::nullopt;
            // Asked before the age, so a gone writer's file goes however young it is.
            if (WriterGone(temp.writer)) return GoneWhy(temp.writer);
            // Reached while the process number still answers, which may by now be another
            // process's. With an age of 300, a file written 300 seconds ago stays and one of 301
            // goes; a time in the future gives a negative difference and stays.
            if (now - st.st_mtime > age.count())
                return "it was last written more than " + std::to_string(age.count()) + " seconds ago";
            return std::nullopt;
        },
        notice);
}

int RemoveTempFilesOfGoneWriters(const std::string& path, const TempRemovalNotice& notice)
{
    return RemoveTemporariesOf(
        path,
        [](const TempName& temp, const struct stat&) -> std::optional<std::string> {
            if (temp.form != TempForm::Writer || !WriterGone(temp.writer)) return std::nullopt;
            return GoneWhy(temp.writer);
        },
        notice);
}

int RemoveTempFilesBeside(const std::string& target, const TempRemovalNotice& notice)
{
    return RemoveTemporariesOf(
        target,
        [](const TempName& temp, const struct stat&) -> std::optional<std::string> {
            if (temp.form != TempForm::Copy) return std::nullopt;
            return "a copy's temporary file, and no copy to that file is under way";
        },
        notice);
}

void TellOlderFormTempFiles(const std::string& path, const TempKeptNotice& kept)
{
    // This verdict condemns nothing, so the loop is run only for its calls to `kept`.
    RemoveTemporariesOf(
        path, [](const TempName&, const struct stat&) -> std::optional<std::string> { return std::nullopt; }, {}, kept);
}

int RemoveTempLeftovers(const std::string& folder, const TempRemovalNotice& notice, int depth)
{
    const Verdict leftover = [](const TempName& temp, const struct stat&) -> std::optional<std::string> {
        if (temp.form == TempForm::Copy) return "a copy's temporary file left by an interrupted run";
        if (temp.form == TempForm::Writer && WriterGone(temp.writer)) return GoneWhy(temp.writer);
        return std::nullopt;
    };
    int removed = 0;
    // Folders still to sweep, each with the levels allowed below it. With depth 2 the folder
    // enters with 2, its subfolders with 1 and theirs with 0, where the descent ends; depth 0
    // sweeps the folder alone.
    std::vector<std::pair<std::string, int>> pending{{folder, depth}};
    while (!pending.empty()) {
        // Moved out before the pop, which destroys the element.
        auto [current, levels] = std::move(pending.back());
        pending.pop_back();
        removed += RemoveTemporaries(current, {}, leftover, notice);
        if (levels == 0) continue;
        for (const std::string& name : FolderEntryNames(current)) {
            const std::string path = current + "/" + name;
            struct stat st {};
            // lstat reports a link as a link, so a linked folder is not entered and cannot lead
            // the walk in a circle.
            if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) pending.emplace_back(path, levels - 1);
        }
    }
    return removed;
}

}  // namespace plenk::platform
