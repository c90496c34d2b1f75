/*
 * Holds the fixed tables behind the transcoder's choices and answers lookups in them. A preset
 * value is turned into a position, and the same position in the items gives the text to use. File
 * extensions are found by format and preset position.
 */
#include "tools/transcoder/logic/TranscodeChoices.h"

namespace plenk {
namespace {

// items and presetValues run in parallel and must stay equally long: "192kb" is found at 5, and
// item 5 is "192000".
struct ChoiceTable {
    const char* element;
    std::vector<std::string> items;
    std::vector<std::string> presetValues;  // the value that selects each item
};

// The fifth audio item is 160000, the rate the preset value "160kb" names.
const std::array<ChoiceTable, kTranscodeChoiceCount> kChoices{{
    {"b",
     {"300", "400", "480", "640", "1200", "1250", "3000", "8000", "15000"},
     {"300kb", "400kb", "480kb", "640kb", "1200kb", "1250kb", "3000kb", "8000kb", "15000kb"}},
    {"r", {"13", "23.976", "24", "25", "29.97"}, {"13", "23.976", "24", "25", "29.97"}},
    {"aspect", {"3:2", "4:3", "16:9"}, {"3:2", "4:3", "16:9"}},
    {"ab",
     {"56000", "80000", "112000", "128000", "160000", "192000", "256000", "384000", "320000"},
     {"56kb", "80kb", "112kb", "128kb", "160kb", "192kb", "256kb", "384kb", "32000kb"}},
    {"ar",
     {"16000", "22050", "32000", "36000", "44100", "48000", "96000", "192000"},
     {"16000", "22050", "32000", "36000", "44100", "48000", "96000", "192000"}},
    {"ac", {"1", "2", "4", "8", "16"}, {"1", "2", "4", "8", "16"}},
}};

// The enumerator's value is the index, so kChoices must keep the order of TranscodeChoice.
const ChoiceTable& Table(TranscodeChoice choice) { return kChoices[static_cast<std::size_t>(choice)]; }

// One row per format, one column per preset position. Unused places are empty strings, so position
// 3 of the first format gives the same result as a position outside the table.
const std::array<std::array<const char*, 18>, 3> kOutputExtensions{{
    {".wav", ".m4a", ".mp3", "", "", "", "", "", "", "", "", "", "", "", "", "", "", ""},
    {".avi", ".dv", ".dv", ".gfx", ".gfx", ".gfx", ".gfx", "", "", "", "", "", "", "", "", "", "", ""},
    {".mp4", ".mp4", ".mpg", ".mpg", ".mpg", ".mpg", ".flv", ".flv", ".mp4", ".m4v", ".m4v", ".mp4", ".mp4", ".mp4",
     ".mp4", ".mp4", ".wmv", ".wmv"},
}};

}  // namespace

const std::vector<std::string>& ChoiceItems(TranscodeChoice choice) { return Table(choice).items; }

const char* ChoiceElement(TranscodeChoice choice) { return Table(choice).element; }

int ChoiceIndexForPresetValue(TranscodeChoice choice, const std::string& value)
{
    const std::vector<std::string>& values = Table(choice).presetValues;
    // Compares text, not numbers: "25.0" does not find "25".
    for (std::size_t i = 0; i < values.size(); ++i)
        if (values[i] == value) return static_cast<int>(i);
    return -1;
}

std::string OutputExtension(int formatIndex, int presetIndex)
{
    if (formatIndex < 0 || formatIndex >= int(kOutputExtensions.size())) return {};
    if (presetIndex < 0 || presetIndex >= int(kOutputExtensions[0].size())) return {};
    return kOutputExtensions[formatIndex][presetIndex];
}

std::string PresetNameTag(const std::string& presetTitle)
{
    // Just one blank and what follows it are cut, so a title ending in a blank loses only that
    // blank.
    const auto blank = presetTitle.rfind(' ');
    return blank == std::string::npos ? std::string() : presetTitle.substr(0, blank);
}

}  // namespace plenk
