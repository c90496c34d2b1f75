#pragma once
#include <array>
#include <cstddef>
#include <string>
#include <vector>

namespace plenk {

// Where a preset's value goes on the page, and so how it reaches the command line.
enum class PresetValueKind {
    Text,     // kept by the page: " -option value"
    Switch,   // " -vn" when the value is "true" in any letter case
    Box,      // Height and Width: " -s WIDTHxHEIGHT" when both are filled
    Choice,   // selects an item of a value choice; the item's text goes on the line
    Trellis,  // "NA" (any case) nothing, empty " -trellis", else " -trellis value"
};

struct PresetOption {
    const char* element;  // the element of the presets file (case-sensitive)
    const char* option;   // the encoder option it gives
    PresetValueKind kind;
};

constexpr std::size_t kPresetOptionCount = 42;

// The option elements of a preset, in the order the command line carries them.
extern const std::array<PresetOption, kPresetOptionCount> kPresetOptions;

// Index of an element in kPresetOptions; kPresetOptionCount when unknown.
std::size_t PresetOptionIndex(const std::string& element);

// One Preset of the presets file: its title and one value per option element
// (a missing element gives an empty value, trellis "NA").
struct TranscodePreset {
    std::string title;
    std::array<std::string, kPresetOptionCount> values;

    const std::string& Value(const std::string& element) const;
};

// One Format of the presets file with its presets, in document order.
struct TranscodeFormat {
    std::string title;
    std::vector<TranscodePreset> presets;
};

// Reads "TranscoderPresets.xml": the Format children of the root element
// (whatever the root is called), and below each Format the Preset children of
// its child elements. A Format or Preset without a Title is listed with an
// empty title, so the positions keep their output extensions. A file that is
// missing or not XML gives no formats and one log line.
std::vector<TranscodeFormat> ReadTranscoderPresets(const std::string& path);

// The presets file to read: a user's copy in the home folder wins; else the
// file shipped beside the programs (the home folder may lie apart from them:
// PLENK_HOME, a read-only install). When neither exists, the home's path.
std::string TranscoderPresetsPath(const std::string& homeFolder, const std::string& programFolder);

}  // namespace plenk
