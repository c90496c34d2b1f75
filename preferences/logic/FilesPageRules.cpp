/*
 * Maps the automatic deletion and the copy or move rules between the settings record and list
 * positions, and checks the rules that are switched on. Both directions reach a rule's numbered
 * members through Rule, which lets one loop serve all of them. A code outside its list is
 * displayed as -1, and -1 is never written back, so such a code survives. The check works on the
 * controls, not on the record, and returns the first message it finds or an empty text.
 */
#include "preferences/logic/FilesPageRules.h"

#include "core/util/Formatted.h"
#include "core/util/RunDate.h"
#include "core/util/Utility.h"
#include "preferences/logic/PageStore.h"

namespace plenk {
namespace {

// Codes start at 1 here, unlike the lists below; the 1 to 6 test in FillFilesPage has to follow
// the length of this list.
constexpr const char* kPeriods[] = {"1 Week", "2 Weeks", "1 Month", "2 Months", "6 Months", "1 Year"};
constexpr const char* kTypes[] = {"-- Select", "Audio", "Video"};
// kActionExe and kActionHouseIdDup are positions in this list, so they must move with its items.
constexpr const char* kActions[] = {"-- Select", "Copy", "Move", "EXE", "HouseID Dup"};
constexpr const char* kAudioFormats[] = {"-- Select", "Wav", "MP3"};
constexpr const char* kVideoFormats[] = {"-- Select", "MXF SD", "MXF HD", "LXF SD", "LXF HD", "GXF SD", "GXF HD",
                                         "MPG SD",    "MPG HD", "MOV SD", "MOV HD", "MP4 SD", "MP4 HD"};
constexpr int kAudio = 1;
constexpr int kVideo = 2;

struct RuleFields {
    int* active;
    int* type;
    int* format;
    int* action;
    std::string* path;
};

// The pointers reach into the given record and are valid only as long as it is. Every index other
// than 0 to 2 means rule 4, so raising kCopyMoveRules needs a new case.
RuleFields Rule(PreferenceSettings& s, int index)
{
    switch (index) {
        case 0:
            return {&s.copymove_rule_1_active, &s.copymove_rule_1_type, &s.copymove_rule_1_format,
                    &s.copymove_rule_1_action, &s.copymove_rule_1_path};
        case 1:
            return {&s.copymove_rule_2_active, &s.copymove_rule_2_type, &s.copymove_rule_2_format,
                    &s.copymove_rule_2_action, &s.copymove_rule_2_path};
        case 2:
            return {&s.copymove_rule_3_active, &s.copymove_rule_3_type, &s.copymove_rule_3_format,
                    &s.copymove_rule_3_action, &s.copymove_rule_3_path};
        default:
            return {&s.copymove_rule_4_active, &s.copymove_rule_4_type, &s.copymove_rule_4_format,
                    &s.copymove_rule_4_action, &s.copymove_rule_4_path};
    }
}

int InList(int code, std::span<const char* const> items)
{
    return code >= 0 && code < static_cast<int>(items.size()) ? code : -1;
}

void StoreSelection(int& field, int index, bool& changed)
{
    // No item displayed at the fill is needed for comparison: a code in the list equals its
    // position, so an untouched list writes the same number.
    if (index >= 0) StoreIfDifferent(field, index, changed);
}

}  // namespace

std::span<const char* const> AutoDeletePeriodItems() { return kPeriods; }
std::span<const char* const> RuleTypeItems() { return kTypes; }
std::span<const char* const> RuleActionItems() { return kActions; }

std::span<const char* const> RuleFormatItems(int type)
{
    if (type == kAudio) return kAudioFormats;
    if (type == kVideo) return kVideoFormats;
    return {};
}

FilesPageControls FillFilesPage(const PreferenceSettings& settings)
{
    PreferenceSettings s = settings;  // the rule rows are reached through one table of members
    FilesPageControls c;
    c.useAutoDelete = s.auto_delete_files == 1;
    c.periodIndex = s.auto_delete_frequency >= 1 && s.auto_delete_frequency <= 6 ? s.auto_delete_frequency - 1 : -1;
    for (int index = 0; index < kCopyMoveRules; ++index) {
        const RuleFields rule = Rule(s, index);
        CopyMoveRuleControls& row = c.rules[index];
        row.active = *rule.active == 1;
        row.type = InList(*rule.type, kTypes);
        // The format's meaning hangs on the stored type: 5 is "GXF SD" for video, but lies outside
        // the three audio items and gives -1.
        row.format = InList(*rule.format, RuleFormatItems(*rule.type));
        row.action = InList(*rule.action, kActions);
        row.path = *rule.path;
    }
    return c;
}

bool StoreFilesPage(const FilesPageControls& c, PreferenceSettings& s, std::time_t now)
{
    bool changed = false;
    // Done by hand because switching on also sets the run date; a deletion that was already on
    // keeps its date.
    if (c.useAutoDelete && s.auto_delete_files == 0) {
        s.auto_delete_files = 1;
        s.auto_delete_last_run_date = FormatRunDate(now);
        changed = true;
    } else if (!c.useAutoDelete && s.auto_delete_files == 1) {
        s.auto_delete_files = 0;
        changed = true;
    }
    if (c.periodIndex >= 0) StoreIfDifferent(s.auto_delete_frequency, c.periodIndex + 1, changed);
    int active = 0;
    for (int index = 0; index < kCopyMoveRules; ++index) {
        const RuleFields rule = Rule(s, index);
        StoreSwitch(*rule.active, c.rules[index].active, changed);
        if (*rule.active == 1) ++active;
    }
    // Counted from the switches, so it can never drift from them.
    StoreIfDifferent(s.copymove_active_rule_count, active, changed);
    for (int index = 0; index < kCopyMoveRules; ++index) {
        const RuleFields rule = Rule(s, index);
        const CopyMoveRuleControls& row = c.rules[index];
        StoreSelection(*rule.type, row.type, changed);
        StoreSelection(*rule.format, row.format, changed);
        StoreSelection(*rule.action, row.action, changed);
        StoreIfDifferent(*rule.path, row.path, changed);
    }
    return changed;
}

std::string CheckCopyMoveRules(const FilesPageControls& c, bool downloadXmlChecked)
{
    for (int index = 0; index < kCopyMoveRules; ++index) {
        const CopyMoveRuleControls& row = c.rules[index];
        if (!row.active) continue;
        // Comes before the folder test, so a rule failing both reports the XML download.
        if (row.action == kActionHouseIdDup && !downloadXmlChecked)
            return Formatted(
                "Rule %d Action 'HouseID Dup' required XML Download to be selected, please select this and save!",
                index + 1);
        // An "EXE" rule is let through whatever its path holds.
        if (row.action != kActionExe && !IsEnterableFolder(row.path))
            return Formatted("Rule %d has some invalid options selected!", index + 1);
    }
    return {};
}

}  // namespace plenk
