/*
 * Reads the presets file into formats and presets, and holds the table that ties each XML element
 * to an encoder option. The table's position is the common key: values[i] of a preset belongs to
 * kPresetOptions[i], and both reading and lookup by element name rely on that. Elements the table
 * does not name are ignored.
 */
#include "tools/transcoder/logic/TranscodePreset.h"

#include "core/log/Log.h"
#include "platform/process/ProgramFolder.h"
#include "platform/xml/XmlFile.h"

namespace plenk {

using K = PresetValueKind;

// The order is that of the command line, and it also numbers TranscodePreset::values, so a new row
// shifts the indexes after it. The number of rows must equal kPresetOptionCount: too many do not
// compile, and too few leave null names that PresetOptionIndex would compare. Height and width
// share "-s" because the two boxes make one argument.
const std::array<PresetOption, kPresetOptionCount> kPresetOptions{{
    {"target", "-target", K::Text},
    {"f", "-f", K::Text},
    {"vn", "-vn", K::Switch},
    {"vcodec", "-vcodec", K::Text},
    {"height", "-s", K::Box},
    {"width", "-s", K::Box},
    {"b", "-b", K::Choice},
    {"r", "-r", K::Choice},
    {"maxrate", "-maxrate", K::Text},
    {"bufsize", "-bufsize", K::Text},
    {"aspect", "-aspect", K::Choice},
    {"acodec", "-acodec", K::Text},
    {"ab", "-ab", K::Choice},
    {"ar", "-ar", K::Choice},
    {"ac", "-ac", K::Choice},
    {"mbd", "-mbd", K::Text},
    {"trellis", "-trellis", K::Trellis},
    {"mv", "-mv", K::Text},
    {"cmp", "-cmp", K::Text},
    {"subcmp", "-subcmp", K::Text},
    {"g", "-g", K::Text},
    {"flags", "-flags", K::Text},
    {"deblockalpha", "-deblockalpha", K::Text},
    {"deblockbata", "-deblockbeta", K::Text},  // the file's spelling, the encoder's option
    {"crf", "-crf", K::Text},
    {"bt", "-bt", K::Text},
    {"refs", "-refs", K::Text},
    {"coder", "-coder", K::Text},
    {"me_method", "-me_method", K::Text},
    {"me_range", "-me_range", K::Text},
    {"subbq", "-subbq", K::Text},
    {"partitions", "-partitions", K::Text},
    {"keyint_min", "-keyint_min", K::Text},
    {"level", "-level", K::Text},
    {"sc_threshold", "-sc_threshold", K::Text},
    {"i_qfactor", "-i_qfactor", K::Text},
    {"bf", "-bf", K::Text},
    {"qmin", "-qmin", K::Text},
    {"qmax", "-qmax", K::Text},
    {"qcomp", "-qcomp", K::Text},
    {"qdiff", "-qdiff", K::Text},
    {"subq", "-subq", K::Text},
}};

// Compares exactly, letter case included: "vcodec" gives 3, while "VCodec" gives
// kPresetOptionCount. Callers must check for that value before indexing.
std::size_t PresetOptionIndex(const std::string& element)
{
    for (std::size_t i = 0; i < kPresetOptions.size(); ++i)
        if (element == kPresetOptions[i].element) return i;
    return kPresetOptionCount;
}

const std::string& TranscodePreset::Value(const std::string& element) const
{
    // Static, so the reference returned for an unknown element stays valid after the call. Any
    // other reference points into the preset and lasts only as long as it does.
    static const std::string empty;
    const std::size_t i = PresetOptionIndex(element);
    return i < kPresetOptionCount ? values[i] : empty;
}

namespace {

// A missing child and an empty one both give an empty text.
std::string ChildText(const pugi::xml_node& node, const char* name)
{
    const pugi::xml_node child = node.child(name);
    return child ? platform::ElementText(child) : std::string();
}

// Goes through the table rather than the XML, so the order of elements in the file does not
// matter. If an element is repeated, the first one counts.
TranscodePreset ReadPreset(const pugi::xml_node& node)
{
    TranscodePreset preset;
    preset.title = ChildText(node, "Title");
    for (std::size_t i = 0; i < kPresetOptionCount; ++i) {
        const pugi::xml_node element = node.child(kPresetOptions[i].element);
        // For trellis, missing and empty differ: an empty element means a bare "-trellis", so a
        // missing one needs "NA" to give no option at all.
        if (element)
            preset.values[i] = platform::ElementText(element);
        else if (kPresetOptions[i].kind == PresetValueKind::Trellis)
            preset.values[i] = "NA";
    }
    return preset;
}

}  // namespace

std::vector<TranscodeFormat> ReadTranscoderPresets(const std::string& path)
{
    std::vector<TranscodeFormat> formats;
    platform::XmlFile file;
    std::string error;
    if (!file.Load(path, &error)) {
        WriteLogError("PLENK Manager: Transcoder: cannot read the presets file " + path + ": " + error,
                      PLENK_LOCATION("DlgTranscoding"));
        return formats;
    }
    // The star stands for the root element here, and for any child element of the Format in the
    // inner query. A Preset placed directly under its Format is not found.
    for (const pugi::xpath_node& formatNode : file.doc().select_nodes("*/Format")) {
        TranscodeFormat format;
        format.title = ChildText(formatNode.node(), "Title");
        for (const pugi::xpath_node& presetNode : formatNode.node().select_nodes("*/Preset"))
            format.presets.push_back(ReadPreset(presetNode.node()));
        formats.push_back(std::move(format));
    }
    return formats;
}

std::string TranscoderPresetsPath(const std::string& homeFolder, const std::string& programFolder)
{
    return platform::UserOrShippedFile(homeFolder + "/TranscoderPresets.xml", programFolder);
}

}  // namespace plenk
