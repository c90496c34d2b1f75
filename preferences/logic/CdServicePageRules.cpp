/*
 * Moves the CD service, advertising and music autofill preferences between the settings record and
 * the controls of a page. Filling turns stored names and codes into list positions and copies the
 * texts; storing goes the other way and reports whether a value changed. Storing needs two sets of
 * controls, the current one and the one the fill produced, because a stored value may have no
 * exact form on the page and only a difference between the two counts as an edit. Both directions
 * share the member tables, so an index means the same field in each.
 */
#include "preferences/logic/CdServicePageRules.h"

#include "preferences/logic/PageStore.h"

#include <algorithm>
#include <cctype>

namespace plenk {
namespace {

// The position is the list index, and the lower-case form of an item is what gets stored as the
// service name.
constexpr const char* kServices[] = {"FreeDB", "MusicBrainz"};
// The position is itself the stored code, 2 for BMI for example, so reordering or inserting items
// would change the meaning of saved settings. New societies belong at the end.
constexpr const char* kSocieties[] = {"",      "ASCAP", "BMI",    "SESAC", "SoundExchange",
                                      "SOCAN", "CMRRA", "SODRAC", "SPACQ"};

// The seven advertising and eleven music texts in the order the page stores them.
std::array<std::string PreferenceSettings::*, kAdTexts> AdMembers()
{
    // The three time codes must stay in front: storing treats every index below kTimeCodes as a
    // masked edit.
    return {&PreferenceSettings::ad_autofill_som,        &PreferenceSettings::ad_autofill_lom,
            &PreferenceSettings::ad_autofill_eom,        &PreferenceSettings::ad_autofill_prodhouse,
            &PreferenceSettings::ad_autofill_language,   &PreferenceSettings::ad_autofill_producer,
            &PreferenceSettings::ad_autofill_distributor};
}

std::array<std::string PreferenceSettings::*, kMusicTexts> MusicMembers()
{
    return {&PreferenceSettings::music_autoFill_copyright_date, &PreferenceSettings::music_autoFill_copyright_owner,
            &PreferenceSettings::music_autoFill_release_year,   &PreferenceSettings::music_autoFill_language,
            &PreferenceSettings::music_autoFill_prod_company,   &PreferenceSettings::music_autoFill_producer,
            &PreferenceSettings::music_autoFill_director,       &PreferenceSettings::music_autoFill_cinematographer,
            &PreferenceSettings::music_autoFill_prod_house,     &PreferenceSettings::music_autoFill_distributor,
            &PreferenceSettings::music_autoFill_publisher};
}

// The society item of a stored code: -1 for a code outside the list.
int RightsSocietyIndexOf(int code) { return code >= 0 && code < static_cast<int>(std::size(kSocieties)) ? code : -1; }

}  // namespace

std::span<const char* const> CdServiceItems() { return kServices; }
std::span<const char* const> RightsSocietyItems() { return kSocieties; }

int CdServiceIndexOf(const std::string& stored)
{
    // The stored name may be shorter than the item but not longer: "free" gives 0 and "music"
    // gives 1, while "freedb.org" gives -1.
    const std::string name = LowerAscii(stored.empty() ? std::string("MusicBrainz") : stored);
    for (size_t index = 0; index < std::size(kServices); ++index)
        if (LowerAscii(kServices[index]).starts_with(name)) return static_cast<int>(index);
    return -1;
}

CdServicePageControls FillCdServicePage(const PreferenceSettings& s)
{
    CdServicePageControls c;
    // Only a stored 1 shows a switch as on; any other number shows it as off.
    c.useCdService = s.use_cd_service == 1;
    c.serviceIndex = CdServiceIndexOf(s.cd_service_name);
    c.adAutoFill = s.ad_autoFill == 1;
    c.lengthCheck = s.ad_length_qualifier == 1;
    const auto ad = AdMembers();
    for (int index = 0; index < kAdTexts; ++index) c.adTexts[index] = s.*ad[index];
    c.musicAutoFill = s.music_autoFill == 1;
    const auto music = MusicMembers();
    for (int index = 0; index < kMusicTexts; ++index) c.musicTexts[index] = s.*music[index];
    c.rightsSociety = RightsSocietyIndexOf(s.music_autoFill_rights_society);
    return c;
}

std::string StoredTimeCode(const std::string& shownText)
{
    // A mask without a single digit is stored as empty text, not as blanks between colons.
    if (std::none_of(shownText.begin(), shownText.end(), [](unsigned char ch) { return std::isdigit(ch); })) return {};
    std::string stored = kTimeCodeMask;
    for (size_t at = 0, from = 0; at < stored.size(); ++at) {
        // A digit found where the separator belongs is left for the next place, so "01.30" and
        // "0130" both give "01:30:  :  ".
        if (stored[at] == ':') {
            // The separator of the shown text, whatever it is, becomes ":".
            if (from < shownText.size() && !std::isdigit(static_cast<unsigned char>(shownText[from]))) ++from;
            continue;
        }
        // A character that is not a digit still uses up its place, so "1 :30" keeps the 1 in the
        // first position. Once the shown text runs out, the remaining places become blanks.
        const bool digit = from < shownText.size() && std::isdigit(static_cast<unsigned char>(shownText[from]));
        stored[at] = digit ? shownText[from] : ' ';
        if (from < shownText.size()) ++from;
    }
    return stored;
}

bool StoreCdServicePage(const CdServicePageControls& c, const CdServicePageControls& shown, PreferenceSettings& s)
{
    // One flag passes through all the store calls, so a helper may raise it but must not clear it,
    // or an earlier change would go unreported.
    bool changed = false;
    StoreSwitch(s.use_cd_service, c.useCdService, changed);
    // The name argument is worked out before StoreChoice runs, even with no item selected, so -1
    // is raised to 0 to keep the array access in range. An index past the end skips the service
    // altogether.
    if (c.serviceIndex < static_cast<int>(std::size(kServices)))
        StoreChoice(s.cd_service_name, c.serviceIndex, shown.serviceIndex,
                    LowerAscii(kServices[std::max(c.serviceIndex, 0)]), changed);
    StoreSwitch(s.ad_autoFill, c.adAutoFill, changed);
    StoreSwitch(s.ad_length_qualifier, c.lengthCheck, changed);
    // A masked or length-limited edit may show a stored text otherwise: only an edit is stored.
    const auto ad = AdMembers();
    // The comparison is between two shown texts, before any conversion. Only an edited text at
    // index 0 to 2 goes through StoredTimeCode; the other four are passed on as typed.
    for (int index = 0; index < kAdTexts; ++index)
        if (c.adTexts[index] != shown.adTexts[index])
            StoreTextIgnoringCase(s.*ad[index],
                                  index < kTimeCodes ? StoredTimeCode(c.adTexts[index]) : c.adTexts[index], changed);
    StoreSwitch(s.music_autoFill, c.musicAutoFill, changed);
    const auto music = MusicMembers();
    for (int index = 0; index < kMusicTexts; ++index)
        if (c.musicTexts[index] != shown.musicTexts[index])
            StoreTextIgnoringCase(s.*music[index], c.musicTexts[index], changed);
    // The list index serves as the code here. A stored code outside the list, such as 12, was
    // filled in as -1, so an untouched list has -1 on both sides.
    StoreChoice(s.music_autoFill_rights_society, c.rightsSociety, shown.rightsSociety, c.rightsSociety, changed);
    return changed;
}

}  // namespace plenk
