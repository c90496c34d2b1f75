/*
 * Checks, without starting an encoder, the way from the presets file to the argument list. XML
 * text is read into formats and presets, a preset fills the controls, and preset and controls
 * together give the options. Output names and extensions are covered too, as is the choice between
 * the presets file in the home and the one beside the program. Formats and presets are known by
 * their position, so the order in the shipped file has to agree with the extension table.
 */
#include "tests/support/TempDir.h"
#include "tests/tools/transcoder/TranscodeMedia.h"
#include "tools/transcoder/logic/TranscodeCommand.h"
#include "tools/transcoder/logic/TranscodePreset.h"

#include <gtest/gtest.h>

using namespace plenk;
using namespace plenk::test;
using Args = std::vector<std::string>;

namespace {

// Starts with trellis at "NA", which gives no option, so cases about other values need not mention
// it. The given values are written afterwards and can therefore replace it.
TranscodePreset PresetOf(std::initializer_list<std::pair<const char*, const char*>> values, const char* title = "P")
{
    TranscodePreset preset;
    preset.title = title;
    preset.values[PresetOptionIndex("trellis")] = "NA";
    for (auto [element, value] : values) preset.values[PresetOptionIndex(element)] = value;
    return preset;
}

// The detour through the controls matters: a value that matches no item of its choice list is lost
// there, so "300 kb" with a blank yields no -b.
Args OptionsOf(const TranscodePreset& preset) { return BuildTranscodeOptions(preset, ControlsForPreset(preset)); }

// Goes through the path lookup with an empty program folder, so the home's file is the one read.
// The result is built before the temporary folder goes out of scope.
std::vector<TranscodeFormat> ReadText(const std::string& xml)
{
    TempDir dir;
    WriteFile(dir / "TranscoderPresets.xml", xml);
    return ReadTranscoderPresets(TranscoderPresetsPath(dir.path(), ""));
}

}  // namespace

// "song.wav", format 0, preset 2 "MP3 128 kbps" with only f and ab, no default folder.
TEST(TranscodeCommandTest, BuildsTheExampleArgumentVector)
{
    const TranscodePreset preset = PresetOf({{"f", "mp3"}, {"ab", "128kb"}}, "MP3 128 kbps");
    // The tag of "MP3 128 kbps" is "MP3 128" and entry (0, 2) of the extension table is ".mp3",
    // which gives "/in/song_MP3 128.mp3".
    const std::string output =
        TranscodeOutputPath("", "/in/", "song", PresetNameTag(preset.title), OutputExtension(0, 2));
    const Args args = TranscodeArguments("/in/song.wav", OptionsOf(preset), output);
    EXPECT_EQ(args, (Args{"-i", "/in/song.wav", "-f", "mp3", "-ab", "128000", "/in/song_MP3 128.mp3"}));
    // The quotes belong to the display text. In the argument list the path is one bare element,
    // blank included.
    EXPECT_EQ(TranscodeCommandText(args), " -i \"/in/song.wav\" -f mp3 -ab 128000 \"/in/song_MP3 128.mp3\"");
    // A default folder takes the place of the input's folder. It is given without a trailing
    // slash, and the separator is put in.
    EXPECT_EQ(TranscodeOutputPath("/out", "/in/", "song", "MP3 128", ".mp3"), "/out/song_MP3 128.mp3");
}

TEST(TranscodeCommandTest, PresetValuesGiveTheirOptions)
{
    struct Case {
        TranscodePreset preset;
        Args expected;
    };
    // Video and audio bit rates are written differently: "300kb" becomes -b 300k, but "160kb"
    // becomes -ab 160000. A frame size needs both halves, so 640 and 480 give -s 640x480 while one
    // alone gives nothing. Element names and option names are separate things: the element
    // deblockbata gives -deblockbeta.
    const Case cases[] = {
        {PresetOf({}), {}},                           // trellis missing: nothing
        {PresetOf({{"trellis", ""}}), {"-trellis"}},  // empty: the bare switch
        {PresetOf({{"trellis", "5"}}), {"-trellis", "5"}},
        {PresetOf({{"trellis", "na"}}), {}},
        {PresetOf({{"vn", "TRUE"}}), {"-vn"}},
        {PresetOf({{"vn", "false"}}), {}},
        {PresetOf({{"b", "300 kb"}}), {}},             // no choice item: no -b
        {PresetOf({{"b", "300kb"}}), {"-b", "300k"}},  // the item counts kbit/s
        {PresetOf({{"height", "480"}}), {}},           // Height without Width
        {PresetOf({{"width", "640"}}), {}},
        {PresetOf({{"height", "480"}, {"width", "640"}}), {"-s", "640x480"}},
        {PresetOf({{"ab", "160kb"}}), {"-ab", "160000"}},
        {PresetOf({{"ab", "32000kb"}}), {"-ab", "320000"}},
        {PresetOf({{"ab", "320kb"}}), {}},
        {PresetOf({{"r", "29.97"}, {"aspect", "16:9"}, {"ar", "48000"}, {"ac", "2"}}),
         {"-r", "29.97", "-aspect", "16:9", "-ar", "48000", "-ac", "2"}},
        {PresetOf({{"deblockbata", "1"}, {"subbq", "2"}, {"subq", "3"}}),
         {"-deblockbeta", "1", "-subbq", "2", "-subq", "3"}},
        // Table order, whatever the file's order: -f before -vcodec before -acodec.
        {PresetOf({{"acodec", "aac"}, {"vcodec", "libx264"}, {"f", "mp4"}, {"target", "pal-dv"}}),
         {"-target", "pal-dv", "-f", "mp4", "-vcodec", "libx264", "-acodec", "aac"}},
        // A value with blanks or quotes stays one argument.
        {PresetOf({{"flags", "a b;\"c\""}}), {"-flags", "a b;\"c\""}},
    };
    for (const Case& c : cases) EXPECT_EQ(OptionsOf(c.preset), c.expected) << TranscodeCommandText(c.expected);
}

TEST(TranscodeCommandTest, ControlsTheUserChangedAndTheCheckBoxesCount)
{
    const TranscodePreset preset = PresetOf({{"vcodec", "mpeg4"}, {"b", "640kb"}, {"ab", "128kb"}});
    TranscodeControls controls = ControlsForPreset(preset);
    // Minus one is "nothing chosen". The preset's 128kb must not come back in its place, so the
    // expected list has no -ab.
    controls.choiceIndex[int(TranscodeChoice::AudioBitrate)] = -1;
    // The preset has no size of its own; 320x240 comes from the controls alone.
    controls.width = "320";
    controls.height = "240";
    controls.deinterlace = true;
    controls.normalize = true;
    EXPECT_EQ(BuildTranscodeOptions(preset, controls),
              (Args{"-vcodec", "mpeg4", "-s", "320x240", "-b", "640k", "-vf", "yadif", "-af", "loudnorm"}));
    EXPECT_FALSE(UsesTwoPasses(preset, controls));
    controls.twoPass = true;
    EXPECT_TRUE(UsesTwoPasses(preset, controls));
    // The two-pass box is still ticked here, so it is the missing video codec that decides.
    EXPECT_FALSE(UsesTwoPasses(PresetOf({{"f", "mp3"}}), controls));  // audio only: one pass
}

TEST(TranscodeCommandTest, NameTagsAndExtensions)
{
    EXPECT_EQ(PresetNameTag("MP3 128 kbps"), "MP3 128");
    // A title of one word leaves an empty tag. The underscore stays in the output name all the
    // same, as the next check shows.
    EXPECT_EQ(PresetNameTag("WAV"), "");
    EXPECT_EQ(TranscodeOutputPath("", "/in/", "song", PresetNameTag("WAV"), ".mp3"), "/in/song_.mp3");
    EXPECT_EQ(OutputExtension(0, 0), ".wav");
    EXPECT_EQ(OutputExtension(0, 3), "");  // no extension: "song_MP3 128"
    EXPECT_EQ(OutputExtension(1, 2), ".dv");
    EXPECT_EQ(OutputExtension(2, 17), ".wmv");
    // Format 2 has its last extension at index 17. An index past the end gives an empty string
    // rather than an error.
    EXPECT_EQ(OutputExtension(2, 18), "");
    EXPECT_EQ(OutputExtension(3, 0), "");
    // A combo box reports -1 when nothing is selected, so the lookup has to turn down negative
    // indexes as well as large ones.
    EXPECT_EQ(OutputExtension(-1, 0), "");
}

TEST(TranscodePresetTest, ReadsFormatsAndPresetsByTheirPlaces)
{
    struct Case {
        const char* what;
        std::string xml;
        std::vector<std::pair<std::string, std::vector<std::string>>> expected;  // format title, preset titles
    };
    // Depth decides, not the names around it: a Format counts as a child of the root, whatever the
    // root is called, and a Preset as a grandchild of its Format, inside an element of any name.
    // One level too deep or too shallow and it is ignored. A file cut off before its closing tags
    // gives no formats at all, not the part read so far.
    const Case cases[] = {
        {"another root name",
         "<Anything><Format><Title>Audio</Title><List><Preset><Title>A 1</Title></Preset>"
         "<Preset><Title>A 2</Title></Preset></List></Format><Format><Title>Video</Title></Format></Anything>",
         {{"Audio", {"A 1", "A 2"}}, {"Video", {}}}},
        {"nested Format", "<R><Group><Format><Title>Deep</Title></Format></Group></R>", {}},
        {"presets directly under Format",
         "<R><Format><Title>F</Title><Preset><Title>Direct</Title></Preset></Format></R>",
         {{"F", {}}}},
        {"no titles", "<R><Format><X><Preset><f>mp3</f></Preset></X></Format></R>", {{"", {""}}}},
        {"not XML", "<R><Format><Title>F</Title>", {}},
        {"empty file", "", {}},
    };
    for (const Case& c : cases) {
        const std::vector<TranscodeFormat> formats = ReadText(c.xml);
        // Has to stop the test on a mismatch, since the loop below indexes the expected list by
        // the same number.
        ASSERT_EQ(formats.size(), c.expected.size()) << c.what;
        for (std::size_t f = 0; f < formats.size(); ++f) {
            EXPECT_EQ(formats[f].title, c.expected[f].first) << c.what;
            std::vector<std::string> titles;
            for (const TranscodePreset& p : formats[f].presets) titles.push_back(p.title);
            EXPECT_EQ(titles, c.expected[f].second) << c.what;
        }
    }
    EXPECT_TRUE(ReadTranscoderPresets("/nonexistent/TranscoderPresets.xml").empty());
}

TEST(TranscodePresetTest, ReadsOptionValuesByExactName)
{
    // AB differs from ab in case and is passed over. Of the two ab elements the first counts, so
    // 128kb stands and 64kb is dropped.
    const auto formats = ReadText(
        "<R><Format><Title>F</Title><P><Preset><Title>T</Title><f>mp3</f><AB>1</AB>"
        "<ab>128kb</ab><ab>64kb</ab><vn>TRUE</vn><trellis/></Preset>"
        "<Preset><Title>U</Title></Preset></P></Format></R>");
    ASSERT_EQ(formats.size(), 1u);
    ASSERT_EQ(formats[0].presets.size(), 2u);
    const TranscodePreset& first = formats[0].presets[0];
    EXPECT_EQ(first.Value("f"), "mp3");
    EXPECT_EQ(first.Value("ab"), "128kb");  // the first of that exact name
    EXPECT_EQ(first.Value("vn"), "TRUE");
    EXPECT_EQ(first.Value("trellis"), "");
    // A missing trellis reads as "NA" and an empty element as "". The difference matters later:
    // "NA" gives no option, "" gives the bare -trellis. A missing f is simply empty.
    EXPECT_EQ(formats[0].presets[1].Value("trellis"), "NA");
    EXPECT_EQ(formats[0].presets[1].Value("f"), "");
}

// Three formats in the extension table's order.
TEST(TranscodePresetTest, ShippedFileListsThreeFormatsInTableOrder)
{
    const auto formats = ReadTranscoderPresets(ShippedPresetsPath());
    ASSERT_EQ(formats.size(), 3u);
    const char* firstExtension[] = {".wav", ".avi", ".mp4"};
    for (int f = 0; f < 3; ++f) {
        EXPECT_FALSE(formats[f].title.empty());
        ASSERT_FALSE(formats[f].presets.empty());
        EXPECT_EQ(OutputExtension(f, 0), firstExtension[f]);
        // A preset added to the file without an entry in the extension table would get an output
        // name with no extension; this loop catches that.
        for (std::size_t p = 0; p < formats[f].presets.size(); ++p)
            EXPECT_FALSE(OutputExtension(f, int(p)).empty()) << formats[f].presets[p].title;
    }
    // Other tests pick this preset by its place, format 0 and preset 2, so moving it in the file
    // breaks them too.
    EXPECT_EQ(formats[0].presets[2].title, "MP3 128 kbps");
}

// The home folder apart from the program folder (PLENK_HOME, a read-only
// install): the shipped file beside the program is read, a user's copy in
// the home wins.
TEST(TranscodePresetTest, ReadsTheShippedFileUnlessTheHomeHoldsOne)
{
    TempDir home;
    TempDir program;
    const std::string homeFile = home / "TranscoderPresets.xml";
    const std::string shippedFile = program / "TranscoderPresets.xml";
    EXPECT_EQ(TranscoderPresetsPath(home.path(), program.path()), homeFile);  // neither: the home's, for the log line

    WriteFile(shippedFile, ReadFile(ShippedPresetsPath()));
    EXPECT_EQ(TranscoderPresetsPath(home.path(), program.path()), shippedFile);
    EXPECT_EQ(ReadTranscoderPresets(TranscoderPresetsPath(home.path(), program.path())).size(), 3u);

    // One format against the shipped three tells which file was read, and that the home's file
    // replaces the shipped one instead of adding to it.
    WriteFile(homeFile, "<R><Format><Title>Mine</Title></Format></R>");
    const auto formats = ReadTranscoderPresets(TranscoderPresetsPath(home.path(), program.path()));
    ASSERT_EQ(formats.size(), 1u);
    EXPECT_EQ(formats[0].title, "Mine");
}
