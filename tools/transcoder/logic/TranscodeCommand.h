#pragma once
#include "tools/transcoder/logic/TranscodeChoices.h"
#include "tools/transcoder/logic/TranscodePreset.h"

#include <array>
#include <string>
#include <vector>

namespace plenk {

// What the page's option controls hold: the boxes, the item chosen in each
// value choice (-1: none) and the three check boxes.
struct TranscodeControls {
    std::string height;
    std::string width;
    std::array<int, kTranscodeChoiceCount> choiceIndex{-1, -1, -1, -1, -1, -1};
    bool twoPass = false;
    bool deinterlace = false;
    bool normalize = false;

    int Choice(TranscodeChoice choice) const { return choiceIndex[static_cast<std::size_t>(choice)]; }
};

// The controls as a chosen preset fills them (boxes, choices; check boxes clear).
TranscodeControls ControlsForPreset(const TranscodePreset& preset);

// The encoder options of a job, one argument per element, in the preset
// table's order: preset texts from the preset, sizes and choices from the
// controls (the user may have changed them), then "-vf yadif" for
// Deinterlace and "-af loudnorm" for Nomalize.
std::vector<std::string> BuildTranscodeOptions(const TranscodePreset& preset, const TranscodeControls& controls);

// A first pass to the null muxer is run when 2-Pass is checked and the
// preset names a video codec.
bool UsesTwoPasses(const TranscodePreset& preset, const TranscodeControls& controls);

// The encoder's argument vector (without the program): "-i", input, the
// options, output. Values are single arguments, never split or quoted.
std::vector<std::string> TranscodeArguments(const std::string& input, const std::vector<std::string>& options,
                                            const std::string& output);

// The command as text for the log and the screen: each argument after a
// blank, the input and output paths between double quotation marks.
std::string TranscodeCommandText(const std::vector<std::string>& arguments);

// Where a file's conversion goes: "<default folder>/<name>_<tag><ext>" when a
// default folder is set, else beside the source ("<folder><name>_<tag><ext>",
// folder ending with "/").
std::string TranscodeOutputPath(const std::string& defaultFolder, const std::string& sourceFolder,
                                const std::string& name, const std::string& nameTag, const std::string& extension);

}  // namespace plenk
