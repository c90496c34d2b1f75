/*
 * Turns a preset and the state of the page's controls into the encoder's arguments.
 * ControlsForPreset gives the controls their starting state, and BuildTranscodeOptions combines
 * preset and controls into options. TranscodeArguments then sets these between input and output,
 * and TranscodeCommandText writes the result as one line. The output path is built separately.
 */
#include "tools/transcoder/logic/TranscodeCommand.h"

#include <algorithm>
#include <cctype>

namespace plenk {
namespace {

// The value choice that an option element fills; -1 for other elements.
int ChoiceOfElement(const std::string& element)
{
    for (int c = 0; c < kTranscodeChoiceCount; ++c)
        if (element == ChoiceElement(static_cast<TranscodeChoice>(c))) return c;
    return -1;
}

// The word must be given in lower case, because only the text is lowered. The sizes are compared
// first, since std::equal reads as many characters from the word as the text has.
bool EqualsIgnoringCase(const std::string& text, const char* word)
{
    const std::string lower(word);
    return text.size() == lower.size() && std::equal(text.begin(), text.end(), lower.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == b;
           });
}

}  // namespace

TranscodeControls ControlsForPreset(const TranscodePreset& preset)
{
    TranscodeControls controls;
    controls.height = preset.Value("height");
    controls.width = preset.Value("width");
    for (int c = 0; c < kTranscodeChoiceCount; ++c) {
        const auto choice = static_cast<TranscodeChoice>(c);
        // A value that matches no item gives -1, and BuildTranscodeOptions then leaves the option
        // out.
        controls.choiceIndex[c] = ChoiceIndexForPresetValue(choice, preset.Value(ChoiceElement(choice)));
    }
    return controls;
}

// Options come out in the order of kPresetOptions, whose entries match preset.values by position.
// Sizes and choices are read from the controls instead of the preset, so what the user changed
// there wins.
std::vector<std::string> BuildTranscodeOptions(const TranscodePreset& preset, const TranscodeControls& controls)
{
    std::vector<std::string> options;
    for (std::size_t i = 0; i < kPresetOptionCount; ++i) {
        const PresetOption& option = kPresetOptions[i];
        const std::string& value = preset.values[i];
        switch (option.kind) {
            case PresetValueKind::Text:
                if (!value.empty()) options.insert(options.end(), {option.option, value});
                break;
            case PresetValueKind::Switch:
                if (EqualsIgnoringCase(value, "true")) options.push_back(option.option);
                break;
            // An empty value gives the bare option, "na" in any case gives nothing, and any other
            // value follows the option.
            case PresetValueKind::Trellis:
                if (value.empty())
                    options.push_back(option.option);
                else if (!EqualsIgnoringCase(value, "na"))
                    options.insert(options.end(), {option.option, value});
                break;
            case PresetValueKind::Box:
                // One "-s WIDTHxHEIGHT" at the height's place, only with both boxes filled.
                if (std::string(option.element) == "height" && !controls.height.empty() && !controls.width.empty())
                    options.insert(options.end(), {option.option, controls.width + "x" + controls.height});
                break;
            case PresetValueKind::Choice: {
                const int choice = ChoiceOfElement(option.element);
                // There is no check for -1 here, so each entry of the Choice kind in
                // kPresetOptions must name an element that ChoiceElement knows.
                const int item = controls.choiceIndex[choice];
                if (item < 0) break;
                std::string text = ChoiceItems(static_cast<TranscodeChoice>(choice))[item];
                // The video items count kbit/s; the encoder reads a bare number as bit/s.
                if (choice == static_cast<int>(TranscodeChoice::VideoBitrate)) text += "k";
                options.insert(options.end(), {option.option, text});
                break;
            }
        }
    }
    if (controls.deinterlace) options.insert(options.end(), {"-vf", "yadif"});
    if (controls.normalize) options.insert(options.end(), {"-af", "loudnorm"});
    return options;
}

// A second pass needs a video codec in the preset, so the control has no effect on a preset
// without one.
bool UsesTwoPasses(const TranscodePreset& preset, const TranscodeControls& controls)
{
    return controls.twoPass && !preset.Value("vcodec").empty();
}

// TranscodeCommandText recognises the paths by this layout: the input right after a leading "-i",
// the output last.
std::vector<std::string> TranscodeArguments(const std::string& input, const std::vector<std::string>& options,
                                            const std::string& output)
{
    std::vector<std::string> arguments{"-i", input};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.push_back(output);
    return arguments;
}

std::string TranscodeCommandText(const std::vector<std::string>& arguments)
{
    std::string text;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const bool path = (i == 1 && arguments[0] == "-i") || i + 1 == arguments.size();
        // Each argument brings its own leading blank, so the text can follow a program name
        // directly: -i, a.wav, -ac, 2, b.mp3 gives " -i "a.wav" -ac 2 "b.mp3"".
        text += path ? " \"" + arguments[i] + "\"" : " " + arguments[i];
    }
    return text;
}

// With the folder "/out", name "song", tag "MP3 128" and extension ".mp3" the result is
// "/out/song_MP3 128.mp3". An empty tag still leaves the underscore.
std::string TranscodeOutputPath(const std::string& defaultFolder, const std::string& sourceFolder,
                                const std::string& name, const std::string& nameTag, const std::string& extension)
{
    const std::string file = name + "_" + nameTag + extension;
    // No slash is added here, so sourceFolder must already end with one; the default folder gets
    // one if it lacks it.
    if (defaultFolder.empty()) return sourceFolder + file;
    return defaultFolder + (defaultFolder.back() == '/' ? "" : "/") + file;
}

}  // namespace plenk
