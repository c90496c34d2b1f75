/*
 * Translates the download page between the settings record and its controls, and checks the
 * controls for faults. Filling turns stored numbers and texts into list positions, check boxes and
 * picker times, and notes the two times it displayed. Storing works out each list's displayed item
 * again from the record but takes the displayed times from that note, so the same remembered
 * object has to go from one to the other. Lists and times the user did not touch keep their stored
 * form, even one the controls cannot show.
 */
#include "preferences/logic/DownloadPageRules.h"

#include "core/settings/SettingKeys.h"
#include "core/util/Utility.h"
#include "preferences/logic/PageStore.h"

#include <algorithm>
#include <cstdio>

namespace plenk {
namespace {

// Order and wording both count: PollingIndexOf computes a position from the minutes, and
// StoreDownloadPage reads the minutes back from the digits before the first space.
constexpr const char* kPollingItems[] = {
    "Dont Poll",  "1 Minute",   "5 Minutes",  "10 Minutes", "15 Minutes", "20 Minutes", "25 Minutes",
    "30 Minutes", "35 Minutes", "40 Minutes", "45 Minutes", "50 Minutes", "55 Minutes", "60 Minutes",
};

// The position is the stored code, so a new item belongs at the end; inserting one earlier would
// shift the meaning of codes already saved.
constexpr const char* kNamingItems[] = {
    "Disc #", "Track #", "Artist",     "Title",  "Album",    "NA",
    "ADID",   "Brand",   "Advertiser", "Client", "House ID", "Length",
};

int SecondsOf(const TimeOfDay& time) { return time.hour * 3600 + time.minute * 60 + time.second; }

TimeOfDay TimeOfSeconds(int seconds) { return {seconds / 3600, seconds / 60 % 60, seconds % 60}; }

bool SameTime(const TimeOfDay& a, const TimeOfDay& b) { return SecondsOf(a) == SecondsOf(b); }

// The picker's time in the stored form, or the stored text itself while the
// picker still shows the time the fill put in it.
std::string PickedTimeText(const TimeOfDay& picked, const TimeOfDay& shown, const std::string& stored)
{
    // Handing back the stored text makes the later comparison find no difference, so a short form
    // is not rewritten as HH:MM:SS.
    return SameTime(picked, shown) ? stored : FormatTimeOfDay(picked);
}

// The naming list's item of a stored code: -1 for a code outside the list.
int NamingIndexOf(int code) { return code >= 0 && code < static_cast<int>(std::size(kNamingItems)) ? code : -1; }

}  // namespace

std::span<const char* const> PollingFrequencyItems() { return kPollingItems; }
std::span<const char* const> FileNamingItems() { return kNamingItems; }

int PollingIndexOf(const std::string& stored)
{
    const int minutes = ReadInteger(stored);
    if (minutes == 0) return 0;
    if (minutes == 1) return 1;
    // From the third item on the steps are five minutes: 25 gives 25 / 5 + 1 = 6, "25 Minutes",
    // while 7 or 65 has no item.
    if (minutes % 5 == 0 && minutes >= 5 && minutes <= 60) return minutes / 5 + 1;
    return -1;
}

TimeOfDay PickerTimeOf(const std::string& stored, const TimeOfDay& whenEmpty, bool& clamped)
{
    clamped = false;
    if (stored.empty()) return whenEmpty;
    const TimeOfDay parsed{ParseTimeField(0, stored), ParseTimeField(1, stored), ParseTimeField(2, stored)};
    // Each field into its own range first, so "09:75:00" is not read as
    // 10:15; an hour past the day is its end.
    const TimeOfDay fields = parsed.hour > 23 ? kLatestDownloadTime
                                              : TimeOfDay{std::max(parsed.hour, 0), std::clamp(parsed.minute, 0, 59),
                                                          std::clamp(parsed.second, 0, 59)};
    // The second step applies the pickers' range to the whole time: 05:30:00 becomes 06:00:00,
    // while 09:75:00, by now 09:59:00, stays.
    const int seconds = std::clamp(SecondsOf(fields), SecondsOf(kEarliestDownloadTime), SecondsOf(kLatestDownloadTime));
    const TimeOfDay shown = TimeOfSeconds(seconds);
    // Compared with the parsed fields rather than the corrected ones, so a change made by either
    // step is reported.
    clamped = !(parsed.hour == shown.hour && parsed.minute == shown.minute && parsed.second == shown.second);
    return shown;
}

std::string FormatTimeOfDay(const TimeOfDay& time)
{
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", time.hour, time.minute, time.second);
    return text;
}

DownloadPageControls FillDownloadPage(const PreferenceSettings& s, DownloadPageRemembered& remembered)
{
    DownloadPageControls c;
    // Only a stored 1 ticks a box; a stored 2 shows as unticked, and StoreSwitch leaves it at 2
    // while the box stays so.
    c.showWebsite = s.show_plenk_website == 1;
    c.showAlerts = s.show_ballon_alerts == 1;
    c.cartChunk = s.add_audio_cartChunk == 1;
    c.pollingIndex = PollingIndexOf(s.polling_frequency);
    c.requireQaPass = s.audo_download_qa_video_pass == 1;
    c.requireHouseId = s.audo_download_video_houseid == 1;
    c.autoDownload = s.auto_download == 1;
    c.audioFolder = s.audio_download_folder;
    c.audioSubFolder = s.audio_download_folder_create_sub_folder == 1;
    c.videoFolder = s.video_download_folder;
    c.videoSdHdFolders = s.video_download_folder_create_sdhd_folder == 1;
    c.videoSubFolder = s.video_download_folder_create_sub_folder == 1;
    const int codes[kFileNamingParts] = {s.download_advanced_set_1, s.download_advanced_set_2,
                                         s.download_advanced_set_3, s.download_advanced_set_4,
                                         s.download_advanced_set_5};
    for (int part = 0; part < kFileNamingParts; ++part) c.namingIndex[part] = NamingIndexOf(codes[part]);
    bool clamped = false;
    c.start = PickerTimeOf(s.limit_download_start_time, kEarliestDownloadTime, clamped);
    c.end = PickerTimeOf(s.limit_download_end_time, kLatestDownloadTime, clamped);
    remembered.shownStart = c.start;
    remembered.shownEnd = c.end;
    c.limitTimes = s.limit_download_times == 1;
    return c;
}

bool StoreDownloadPage(const DownloadPageControls& c, const DownloadPageRemembered& remembered, PreferenceSettings& s)
{
    bool changed = false;
    StoreSwitch(s.show_plenk_website, c.showWebsite, changed);
    StoreSwitch(s.show_ballon_alerts, c.showAlerts, changed);
    StoreSwitch(s.add_audio_cartChunk, c.cartChunk, changed);
    // The index is used on the array below, so -1 and positions past the end must be stopped here.
    if (c.pollingIndex >= 0 && c.pollingIndex < static_cast<int>(PollingFrequencyItems().size())) {
        const std::string item = PollingFrequencyItems()[c.pollingIndex];
        // "45 Minutes" is cut to "45"; "Dont Poll" has no number in front and needs its own "0". A
        // stored "05" already shows as item 2, so leaving that item selected keeps "05".
        StoreChoice(s.polling_frequency, c.pollingIndex, PollingIndexOf(s.polling_frequency),
                    c.pollingIndex == 0 ? std::string("0") : item.substr(0, item.find(' ')), changed);
    }
    StoreSwitch(s.audo_download_qa_video_pass, c.requireQaPass, changed);
    StoreSwitch(s.audo_download_video_houseid, c.requireHouseId, changed);
    StoreSwitch(s.auto_download, c.autoDownload, changed);
    StoreIfDifferent(s.audio_download_folder, c.audioFolder, changed);
    StoreSwitch(s.audio_download_folder_create_sub_folder, c.audioSubFolder, changed);
    StoreIfDifferent(s.video_download_folder, c.videoFolder, changed);
    StoreSwitch(s.video_download_folder_create_sdhd_folder, c.videoSdHdFolders, changed);
    StoreSwitch(s.video_download_folder_create_sub_folder, c.videoSubFolder, changed);
    // Same order as in FillDownloadPage, or a part would be written to another part's field.
    int* codes[kFileNamingParts] = {&s.download_advanced_set_1, &s.download_advanced_set_2, &s.download_advanced_set_3,
                                    &s.download_advanced_set_4, &s.download_advanced_set_5};
    for (int part = 0; part < kFileNamingParts; ++part)
        StoreChoice(*codes[part], c.namingIndex[part], NamingIndexOf(*codes[part]), c.namingIndex[part], changed);
    StoreSwitch(s.limit_download_times, c.limitTimes, changed);
    // Reads the switch just stored: with the limit off, moved pickers are ignored and both stored
    // times stay.
    if (s.limit_download_times == 1) {
        StoreIfDifferent(s.limit_download_start_time,
                         PickedTimeText(c.start, remembered.shownStart, s.limit_download_start_time), changed);
        StoreIfDifferent(s.limit_download_end_time, PickedTimeText(c.end, remembered.shownEnd, s.limit_download_end_time),
                         changed);
    }
    return changed;
}

DownloadPageFault CheckDownloadPage(const DownloadPageControls& c)
{
    const bool audio = IsEnterableFolder(c.audioFolder);
    const bool video = IsEnterableFolder(c.videoFolder);
    // Both folders are tested before any return, so two bad ones get the combined message.
    if (!audio && !video) return DownloadPageFault::AudioAndVideoFolders;
    if (!audio) return DownloadPageFault::AudioFolder;
    if (!video) return DownloadPageFault::VideoFolder;
    // Equal times are refused, and so is a window over midnight: 22:00:00 to 06:00:00 ends before
    // it starts.
    if (c.limitTimes && SecondsOf(c.end) <= SecondsOf(c.start)) return DownloadPageFault::TimeWindow;
    return DownloadPageFault::None;
}

const char* DownloadPageFaultText(DownloadPageFault fault)
{
    switch (fault) {
        case DownloadPageFault::AudioAndVideoFolders:
            return "Invalid Audio and Video Download Folders!";
        case DownloadPageFault::AudioFolder:
            return "Invalid Audio Download Folder!";
        case DownloadPageFault::VideoFolder:
            return "Invalid Video Download Folder!";
        case DownloadPageFault::TimeWindow:
            return "You have entered in an invalid download time limit selection.";
        case DownloadPageFault::None:
            break;
    }
    return "";
}

}  // namespace plenk
