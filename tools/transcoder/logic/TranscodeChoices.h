#pragma once
#include <array>
#include <string>
#include <vector>

namespace plenk {

// The six value choices of the transcoder page, by the element that fills them.
enum class TranscodeChoice { VideoBitrate, FrameRate, AspectRatio, AudioBitrate, SampleRate, Channels };
constexpr int kTranscodeChoiceCount = 6;

// The fixed items of a choice, in list order.
const std::vector<std::string>& ChoiceItems(TranscodeChoice choice);

// The preset element ("b", "r", "aspect", "ab", "ar", "ac") of a choice.
const char* ChoiceElement(TranscodeChoice choice);

// The item a preset value selects (exact, case-sensitive match), or -1:
// "300kb" selects "300", "128kb" selects "128000", "25" selects "25".
int ChoiceIndexForPresetValue(TranscodeChoice choice, const std::string& value);

// The extension of a converted file by format and preset position; empty
// outside the table (three formats of up to 18 presets).
std::string OutputExtension(int formatIndex, int presetIndex);

// The preset title up to its last blank ("MP3 128 kbps" gives "MP3 128");
// empty when the title has no blank.
std::string PresetNameTag(const std::string& presetTitle);

}  // namespace plenk
