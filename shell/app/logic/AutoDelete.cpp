/*
 * Clears old files from the audio and video download folders once a set period has passed since
 * the last run. RunAutoDelete decides whether a run is due, and one day count serves both as the
 * interval between runs and as the minimum age of a deleted file. The settings object is only
 * read: the new run date goes to the settings file, so the caller's object keeps the old one.
 */
#include "shell/app/logic/AutoDelete.h"

#include "core/settings/AgentSettings.h"
#include "core/settings/Folders.h"
#include "core/settings/SettingsFile.h"
#include "platform/fs/FolderEntries.h"

#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plenk {

namespace {

// A file's creation time where the file system keeps one, else its last change.
std::time_t CreationTime(const std::string& path, const struct stat& st)
{
    struct statx sx {};
    // A successful statx may still lack a birth time, hence the mask check.
    if (statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME))
        return static_cast<std::time_t>(sx.stx_btime.tv_sec);
    return st.st_mtime;
}

}  // namespace

int AutoDeletePeriodDays(int frequencyCode)
{
    // The codes the Files page stores: 1 "1 Week" .. 6 "1 Year".
    static const int kDays[] = {7, 14, 31, 62, 186, 365};
    return frequencyCode >= 1 && frequencyCode <= 6 ? kDays[frequencyCode - 1] : 0;
}

long WholeDaysBetween(std::time_t from, std::time_t to)
{
    double seconds = std::difftime(to, from);
    seconds += seconds >= 0 ? 0.5 : -0.5;
    // 604800 seconds give 7 days, 604799 give 6: the half second never completes a day.
    return static_cast<long>(std::trunc(seconds / 86400.0));
}

void DeleteOldDownloads(const std::string& folder, std::time_t now, int ageDays)
{
    if (folder.empty() || folder.front() != '/') return;  // a relative folder is wherever the program started
    for (const std::string& name : platform::FolderEntryNames(folder)) {
        const std::string path = folder + "/" + name;
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
        if (WholeDaysBetween(CreationTime(path, st), now) >= ageDays) unlink(path.c_str());
    }
}

bool RunAutoDelete(const AgentSettings& settings, std::time_t now)
{
    if (!IsResolvedHomeFolder(settings.home_folder)) return false;  // settings that were never loaded
    std::time_t lastRun = 0;
    if (!ParseRunDate(settings.auto_delete_last_run_date, lastRun)) return false;
    const int period = AutoDeletePeriodDays(settings.auto_delete_frequency);
    // Period 0 must stop here, or an age limit of 0 days would delete today's files too. A last
    // run in the future counts negative and also waits.
    if (period == 0 || WholeDaysBetween(lastRun, now) < period) return false;
    const std::string nowText = FormatRunDate(now);
    DeleteOldDownloads(settings.audio_download_folder, now, period);
    DeleteOldDownloads(settings.video_download_folder, now, period);
    WriteSetting(settings.home_folder, SettingKeyOf(&AgentSettings::auto_delete_last_run_date), nowText);
    return true;
}

}  // namespace plenk
