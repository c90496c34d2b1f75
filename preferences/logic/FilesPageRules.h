#pragma once
#include "preferences/settings/PreferenceSettings.h"

#include <array>
#include <ctime>
#include <span>
#include <string>

namespace plenk {

constexpr int kCopyMoveRules = 4;
constexpr int kActionExe = 3;
constexpr int kActionHouseIdDup = 4;

// The lists of the page; a code is the position of the item.
std::span<const char* const> AutoDeletePeriodItems();  // "1 Week" is code 1
std::span<const char* const> RuleTypeItems();
std::span<const char* const> RuleActionItems();
// The FORMAT list of a TYPE: audio or video formats, empty for any other type.
std::span<const char* const> RuleFormatItems(int type);

// One rule row as the page shows it; -1: no selection.
struct CopyMoveRuleControls {
    bool active = false;
    int type = -1;
    int format = -1;
    int action = -1;
    std::string path;
};

struct FilesPageControls {
    bool useAutoDelete = false;
    int periodIndex = -1;  // list position: code - 1
    std::array<CopyMoveRuleControls, kCopyMoveRules> rules;
};

// Codes outside their lists show no selection.
FilesPageControls FillFilesPage(const PreferenceSettings& settings);

// The controls into the record; true when a stored value changed. Switching
// the automatic deletion on dates it `now`; a list without a selection keeps
// its code; the active rule count is the number of rules switched on.
bool StoreFilesPage(const FilesPageControls& controls, PreferenceSettings& settings, std::time_t now);

// The message of the first switched-on rule that cannot run (empty when all
// can): its folder must be one the user may enter (not for "EXE"), and
// "HouseID Dup" needs "Download XML" as checked on the XML page right now.
std::string CheckCopyMoveRules(const FilesPageControls& controls, bool downloadXmlChecked);

}  // namespace plenk
