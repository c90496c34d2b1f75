#pragma once
#include "preferences/settings/PreferenceSettings.h"

#include <array>
#include <span>
#include <string>

namespace plenk {

// The lookup services and the rights societies, in list order.
std::span<const char* const> CdServiceItems();
std::span<const char* const> RightsSocietyItems();

// The mask of the three time codes: two digits in each of four parts.
inline constexpr const char* kTimeCodeMask = "##:##:##:##";
constexpr int kTimeCodes = 3;    // start, length and end of message come first
constexpr int kAdTexts = 7;      // then production house, language, producer, distributor
constexpr int kMusicTexts = 11;  // copyright date .. publisher
constexpr int kMusicYearDigits = 4;

struct CdServicePageControls {
    bool useCdService = false;
    int serviceIndex = -1;  // -1: no item selected
    bool adAutoFill = false;
    bool lengthCheck = false;
    // Start, length and end of message as the masked edits show them, then the four texts.
    std::array<std::string, kAdTexts> adTexts;
    bool musicAutoFill = false;
    std::array<std::string, kMusicTexts> musicTexts;
    int rightsSociety = 0;  // -1: no item selected
};

// The service item a stored name selects: an empty name is "MusicBrainz";
// otherwise the first item that begins with the name, letter case ignored.
int CdServiceIndexOf(const std::string& stored);

CdServicePageControls FillCdServicePage(const PreferenceSettings& settings);

// A masked time code as stored: the edit's text with ":" separators and a
// blank for each digit not typed; nothing typed at all is the empty text.
std::string StoredTimeCode(const std::string& shownText);

// The controls into the record; true when a stored value changed. A list or
// text still as the fill left it (`shown`) keeps the stored value, whatever
// form the file gave it; texts that differ only in letter case are not
// stored; a chosen service is stored in lower case.
bool StoreCdServicePage(const CdServicePageControls& controls, const CdServicePageControls& shown,
                        PreferenceSettings& settings);

}  // namespace plenk
