#pragma once
#include "core/util/DownloadPeriod.h"
#include "preferences/settings/PreferenceSettings.h"

#include <array>
#include <span>
#include <string>

namespace plenk {

// The polling list (minutes; "Dont Poll" is 0) and the items of each of the
// five file naming lists, in list order.
std::span<const char* const> PollingFrequencyItems();
std::span<const char* const> FileNamingItems();
constexpr int kFileNamingParts = 5;

// The time pickers' range, and what an empty stored time shows.
constexpr TimeOfDay kEarliestDownloadTime{6, 0, 0};
constexpr TimeOfDay kLatestDownloadTime{23, 59, 59};

// The page's controls: what a fill shows and what the store reads.
struct DownloadPageControls {
    bool showWebsite = false, showAlerts = false, cartChunk = false;
    int pollingIndex = -1;  // -1: no item selected
    bool requireQaPass = false, requireHouseId = false, autoDownload = false;
    std::string audioFolder;
    bool audioSubFolder = false;
    std::string videoFolder;
    bool videoSdHdFolders = false, videoSubFolder = false;
    std::array<int, kFileNamingParts> namingIndex{0, 0, 0, 0, 0};  // -1: none selected
    bool limitTimes = false;
    TimeOfDay start = kEarliestDownloadTime;
    TimeOfDay end = kLatestDownloadTime;
};

// What the fill showed of the two stored times. A picker cannot show every
// stored text as it is (a time outside its range, "9:30", an empty text): the
// stored text stays unless the user picks another time.
struct DownloadPageRemembered {
    TimeOfDay shownStart, shownEnd;
};

// The list item of a stored polling value (its leading number): -1 for none.
int PollingIndexOf(const std::string& stored);
// The picker time of a stored text: `whenEmpty` for "", otherwise its fields
// (ParseTimeField) brought into the pickers' range; `clamped` tells whether
// the picker cannot show the stored time.
TimeOfDay PickerTimeOf(const std::string& stored, const TimeOfDay& whenEmpty, bool& clamped);
// "HH:MM:SS", two digits each.
std::string FormatTimeOfDay(const TimeOfDay& time);

DownloadPageControls FillDownloadPage(const PreferenceSettings& settings, DownloadPageRemembered& remembered);

// The controls into the record; true when a stored value changed. A list
// still on the item the fill showed, or without a selection, keeps the
// stored value.
bool StoreDownloadPage(const DownloadPageControls& controls, const DownloadPageRemembered& remembered,
                       PreferenceSettings& settings);

// The first fault ValidateInput reports.
enum class DownloadPageFault { None, AudioAndVideoFolders, AudioFolder, VideoFolder, TimeWindow };

// Folders first (each must be an existing directory the user may enter),
// then, with the limit on, an end strictly later than the start.
DownloadPageFault CheckDownloadPage(const DownloadPageControls& controls);
// The message of a fault; empty for None.
const char* DownloadPageFaultText(DownloadPageFault fault);

}  // namespace plenk
