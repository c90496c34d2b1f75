#include "shell/app/logic/AutoDelete.h"

#include "core/settings/AgentSettings.h"
#include "core/settings/SettingsFile.h"

#include <cmath>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plenk {

namespace {

// A file's creation time where the file system keeps one, else its last change.
std::time_t CreationTime(const std::string& path, const struct stat& st)
{
    struct statx sx {};
    if (statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME))
        return static_cast<std::time_t>(sx.stx_btime.tv_sec);
    return st.st_mtime;
}

}  // namespace

int AutoDeletePeriodDays(int frequencyIndex)
{
    static const int kDays[] = {7, 14, 31, 62, 186, 365};
    return frequencyIndex >= 0 && frequencyIndex < 6 ? kDays[frequencyIndex] : 0;
}

std::string FormatRunDate(std::time_t when)
{
    std::tm t{};
    localtime_r(&when, &t);
    char text[64];
    std::snprintf(text, sizeof(text), "%d/%d/%d %d:%d:%d", t.tm_mon + 1, t.tm_mday, t.tm_year + 1900, t.tm_hour,
                  t.tm_min, t.tm_sec);
    return text;
}

bool ParseRunDate(const std::string& text, std::time_t& when)
{
    std::tm t{};
    int month = 0, day = 0, year = 0;
    int hour = 0, minute = 0, second = 0;
    const int fields = std::sscanf(text.c_str(), "%d/%d/%d %d:%d:%d", &month, &day, &year, &hour, &minute, &second);
    if (fields != 3 && fields != 6) return false;
    if (month < 1 || month > 12 || day < 1 || day > 31 || year < 1900 || hour < 0 || hour > 23 || minute < 0 ||
        minute > 59 || second < 0 || second > 60)
        return false;
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;
    when = std::mktime(&t);
    return when != static_cast<std::time_t>(-1);
}

long WholeDaysBetween(std::time_t from, std::time_t to)
{
    double seconds = std::difftime(to, from);
    seconds += seconds >= 0 ? 0.5 : -0.5;
    return static_cast<long>(std::trunc(seconds / 86400.0));
}

void DeleteOldDownloads(const std::string& folder, std::time_t now, int ageDays)
{
    DIR* dir = opendir(folder.c_str());
    if (!dir) return;
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        const std::string path = folder + "/" + name;
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
        if (WholeDaysBetween(CreationTime(path, st), now) >= ageDays) unlink(path.c_str());
    }
    closedir(dir);
}

bool RunAutoDelete(const AgentSettings& settings, std::time_t now)
{
    std::time_t lastRun = 0;
    if (!ParseRunDate(settings.auto_delete_last_run_date, lastRun)) return false;
    const int period = AutoDeletePeriodDays(settings.auto_delete_frequency);
    if (period == 0 || WholeDaysBetween(lastRun, now) < period) return false;
    const std::string nowText = FormatRunDate(now);
    DeleteOldDownloads(settings.audio_download_folder, now, period);
    DeleteOldDownloads(settings.video_download_folder, now, period);
    WriteSetting(settings.home_folder, SettingKeyOf(&AgentSettings::auto_delete_last_run_date), nowText);
    return true;
}

}  // namespace plenk
