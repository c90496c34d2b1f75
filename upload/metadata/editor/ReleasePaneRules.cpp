/*
 * Builds the field tables of the audio, video, image and document panes and checks what was
 * entered in them. A typical table row ties a control and its place to a member of
 * ReleaseFileMetaData and adds its reset, mixed look and limits; the constructors hand table and
 * files to FieldTablePane. Check finds its fields through IndexOf, so table rows can move without
 * touching it, and returns false on a failure. The image pane also hides fields, and its Check
 * follows that.
 */
#include "upload/metadata/editor/ReleasePaneRules.h"

#include "upload/metadata/editor/PaneFieldBuilder.h"

namespace plenk {

namespace {

using R = ReleaseFileMetaData;
using F = Field<R>;
constexpr auto kEdit = FieldWidget::Edit;
constexpr auto kList = FieldWidget::List;
constexpr auto kSorted = FieldWidget::SortedList;
constexpr auto kCheck = FieldWidget::Check;
constexpr auto kMarker = FieldWidget::Marker;
constexpr auto kGroup = FieldWidget::Group;
constexpr auto kEmpty = FieldReset::Empty;
constexpr auto kFirst = FieldReset::SelectFirst;
constexpr auto kDisabled = MixedLook::Disabled;
constexpr auto kExact = FieldBinding::ExactList;

// Built at start-up, not at compile time: a pane rules object created by a static initialiser in
// another source file could read these lists before they exist.
const std::vector<std::string> kFullPartialNone = {"Full", "Partial", "None"};
const std::vector<std::string> kFullNone = {"Full", "None"};
const std::vector<std::string> kNoYes = {"No", "Yes"};

F Marker(int id, int x, int y) { return RequiredMarker<R>(id, x, y); }
// The audio and video panes leave the label empty; the image and document panes pass "Share:" and
// set a label width of 80, the same as their edits use.
F Share(const char* caption, int x, int y, int width, const char* label = "")
{
    return ShareBox<R>(caption, label, x, y, width);
}

// After caption and id come x, y, width and height, so a new row has to be fitted in by hand:
// Title at y 7 and Artist at y 21 leave 14 per row, of which the edit takes 12.
std::vector<PaneField<R>> AudioFields()
{
    return {
        F(kEdit, "Title:", AudioPaneRules::kTitle, 45, 7, 105, 12)
            .Shows(&R::Title, FieldBinding::TextOrUnknown)
            .Reset(kEmpty)
            .WhenMixed(kDisabled),
        F(kEdit, "Artist:", AudioPaneRules::kArtist, 45, 21, 105, 12)
            .Shows(&R::Artist, FieldBinding::TextOrUnknown)
            .Reset(kEmpty),
        F(kEdit, "Album:", 1029, 45, 35, 105, 12).Shows(&R::Album).Reset(kEmpty),
        F(kEdit, "UPC:", AudioPaneRules::kUpc, 45, 48, 105, 12).Digits().Shows(&R::Upc).MaxLength(12),
        F(kEdit, "Length:", AudioPaneRules::kLength, 45, 61, 105, 12)
            .Shows(&R::Length)
            .Mask("##:##", "00:00")
            .WhenMixed(kDisabled),
        F(kSorted, "Genre:", AudioPaneRules::kGenre, 45, 75, 105, 91).Shows(&R::Genre, FieldBinding::GenreList),
        F(kEdit, "Composer:", 1240, 45, 89, 105, 12).Shows(&R::Composer).Reset(kEmpty),
        F(kEdit, "ISRC Code:", AudioPaneRules::kIsrc, 45, 103, 105, 12)
            .Shows(&R::IsrcCode)
            .Reset(kEmpty)
            .WhenMixed(kDisabled),
        F(kEdit, "Track No:", AudioPaneRules::kTrack, 45, 117, 105, 12)
            .Digits()
            .ShowsNumber(&R::TrackNumber)
            .Reset(kEmpty)
            .WhenMixed(kDisabled),
        F(kEdit, "Disc No:", 1036, 45, 131, 105, 12)
            .Digits()
            .ShowsNumber(&R::DiscNumber)
            .Reset(kEmpty)
            .WhenMixed(kDisabled),
        F(kEdit, "Songwriter:", 1032, 45, 144, 105, 12).Shows(&R::Songwriter).Reset(kEmpty),
        F(kEdit, "Publisher:", 1033, 45, 158, 105, 12).Shows(&R::Publisher).Reset(kEmpty),
        F(kEdit, "Producer:", 1393, 45, 172, 105, 12).Shows(&R::Producer).Reset(kEmpty),
        F(kEdit, "Contrib.\nArtists:", 1239, 45, 185, 105, 12).Shows(&R::ContributingArtists).Reset(kEmpty),
        F(kEdit, "Website:", 1355, 216, 7, 99, 12).Shows(&R::Website).Reset(kEmpty).LabelWidth(60),
        F(kEdit, "Video Link:", 1356, 216, 21, 99, 12).Shows(&R::VideoLink).Reset(kEmpty).LabelWidth(60),
        F(kEdit, "Publicity:", 1357, 216, 34, 99, 12).Shows(&R::Publicity).Reset(kEmpty).LabelWidth(60),
        F(kEdit, "Copyright Owner:", 1358, 216, 47, 99, 12).Shows(&R::CopyrightOwner).Reset(kEmpty).LabelWidth(60),
        F(kList, "Lyrics Rating:", 1535, 216, 60, 99, 135)
            .Shows(&R::LyricsRating, kExact)
            .Entries({"", "NonExplicit", "Explicit"})
            .Reset(kFirst)
            .LabelWidth(60),
        F(kEdit, "Copyright\nDate:", 1264, 197, 78, 77, 12).Digits().Shows(&R::CopyrightDate).MaxLength(4),
        F(kEdit, "BPM:", 1361, 197, 93, 77, 12).Digits().Shows(&R::Bpm).Reset(kEmpty).MaxLength(3).WhenMixed(kDisabled),
        F(kEdit, "Intro:", 1341, 197, 107, 77, 14).Digits().Shows(&R::Intro).Reset(kEmpty).WhenMixed(kDisabled),
        F(kList, "Outro", 1363, 197, 123, 77, 58)
            .Shows(&R::Outro, kExact)
            .Entries({"None", "Cold", "Fade Out", "Cold Fade"})
            .Reset(kFirst)
            .WhenMixed(kDisabled),
        F(kEdit, "Grid\nNumber:", 1470, 197, 138, 77, 12).Shows(&R::GridNumber).MaxLength(18),
        F(kGroup, "", 0, 283, 83, 121, 75).Caption("CANCON"),
        F(kList, "M", 1319, 320, 96, 81, 51)
            .Shows(&R::MaplMusic, kExact)
            .Entries(kFullPartialNone)
            .Reset(kFirst)
            .LabelWidth(10),
        F(kList, "A", 1344, 320, 111, 81, 43)
            .Shows(&R::MaplArtist, kExact)
            .Entries(kFullNone)
            .Reset(kFirst)
            .LabelWidth(10),
        F(kList, "P", 1345, 320, 126, 81, 47)
            .Shows(&R::MaplProduction, kExact)
            .Entries(kFullNone)
            .Reset(kFirst)
            .LabelWidth(10),
        F(kList, "L", 1346, 320, 141, 81, 41)
            .Shows(&R::MaplLyrics, kExact)
            .Entries(kFullPartialNone)
            .Reset(kFirst)
            .LabelWidth(10),
        Share("Share Audio File", 334, 186, 66),
        Marker(1130, 356, 10),
        Marker(1131, 356, 25),
    };
}

// Many rows share one of three shapes. The helpers fix column, width and label width, and the
// table gives what differs; rows with another widget or height are written out with F.
std::vector<PaneField<R>> VideoFields()
{
    auto left = [](const char* label, int id, int y, std::string R::*text) {
        return F(kEdit, label, id, 54, y, 85, 12).Shows(text).Reset(kEmpty).LabelWidth(52);
    };
    // Like left, but at x 197 with a label width of 55. Nationality also follows the Empty reset
    // with Keep.
    auto right = [](const char* label, int id, int y, std::string R::*text) {
        return F(kEdit, label, id, 197, y, 85, 12).Shows(text).Reset(kEmpty).LabelWidth(55);
    };
    // Lists inside the CANCON group. No reset is set here, so a row that wants SelectFirst has to
    // add it, as Facilities and Direction do; those two also ask for NoYesList in place of kExact.
    auto cancon = [](const char* label, int id, int y, int height, std::string R::*text,
                     const std::vector<std::string>& entries) {
        return F(kList, label, id, 321, y, 81, height).Shows(text, kExact).Entries(entries).LabelWidth(35);
    };
    // Title and Artist name their member a second time because Shows takes member and binding
    // together, and they need TextOrUnknown. ISRC and UPC use AlwaysMixedDisabled where Title,
    // Version and Length use Disabled. The Length mask has three parts, ##:##:##, against ##:## in
    // the audio pane.
    return {
        left("Title", VideoPaneRules::kTitle, 1, &R::Title)
            .Shows(&R::Title, FieldBinding::TextOrUnknown)
            .WhenMixed(kDisabled),
        left("Artist", VideoPaneRules::kArtist, 15, &R::Artist).Shows(&R::Artist, FieldBinding::TextOrUnknown),
        left("ISRC", VideoPaneRules::kIsrc, 29, &R::IsrcCode).WhenMixed(MixedLook::AlwaysMixedDisabled),
        left("UPC", VideoPaneRules::kUpc, 43, &R::Upc).Digits().WhenMixed(MixedLook::AlwaysMixedDisabled),
        left("Version", 1456, 57, &R::Version).Digits().WhenMixed(kDisabled),
        F(kList, "Artist Type", 1451, 54, 71, 85, 114)
            .Shows(&R::ArtistType, kExact)
            .Entries({"Unknown", "Individual", "Group", "Collaboration"})
            .LabelWidth(52),
        left("Contrib Artist", 1253, 85, &R::ContributingArtists),
        left("Album Title", 1246, 99, &R::Album),
        left("Album Year", 1457, 112, &R::AlbumReleaseYear).Digits(),
        left("Copyright Date", 1537, 126, &R::CopyrightDate).Digits().Reset(FieldReset::Keep).MaxLength(4),
        F(kEdit, "Copyright\nOwner", 1559, 54, 140, 85, 13).Shows(&R::CopyrightOwner).Reset(kEmpty).LabelWidth(52),
        left("Release Year", VideoPaneRules::kReleaseYear, 155, &R::ReleaseYear).Digits().Mask("####", ""),
        F(kSorted, "Genre:", VideoPaneRules::kGenre, 54, 170, 85, 91)
            .Shows(&R::Genre, FieldBinding::GenreList)
            .LabelWidth(52),
        left("Language", 1336, 184, &R::Language),
        left("Songwriter", 1248, 198, &R::Songwriter),
        right("Composer", 1251, 1, &R::Composer),
        right("Prod Company", 1458, 15, &R::ProdCompany),
        right("Producer", 1338, 28, &R::Producer),
        right("Director", 1337, 42, &R::Director),
        right("Cinematographer", 1459, 57, &R::Cinematographer),
        right("Choreographer", 1460, 71, &R::Choreographer),
        right("Special FX", 1461, 85, &R::SpecialFX),
        right("Prod House", 1339, 98, &R::ProductionHouse),
        right("Distributor", 1341, 112, &R::Distributor),
        right("Publisher:", 1250, 127, &R::Publisher),
        F(kList, "Rights Society", VideoPaneRules::kRightsSociety, 197, 140, 85, 98)
            .Shows(&R::RightsSociety, FieldBinding::PositionList)
            .Entries({"", "ASCAP", "BMI", "SESAC", "SoundExchange", "SOCAN", "CMRRA", "SODRAC", "SPACQ"})
            .Reset(kFirst)
            .LabelWidth(55),
        right("Nationality", 1335, 155, &R::ArtistNationality).Reset(FieldReset::Keep),
        right("Length", 1247, 169, &R::Length).Mask("##:##:##", "00:00:00").WhenMixed(kDisabled),
        F(kList, "Format", VideoPaneRules::kFormat, 197, 183, 85, 118)
            .Shows(&R::VideoType, kExact)
            .Entries({"Unknown", "NTSC SD", "NTSC HD", "PAL SD", "PAL HD"})
            .AlwaysDisabled()
            .LabelWidth(55),
        F(kList, "Aspect", 1463, 197, 196, 85, 136)
            .Shows(&R::AspectRatio, kExact)
            .Entries({"3:2", "4:3", "16:9"})
            .LabelWidth(55),
        F(kList, "Frame Rt", VideoPaneRules::kFrameRate, 321, 2, 85, 122)
            .Shows(&R::FrameRate, FieldBinding::FrameRateList)
            .Entries({"13", "23.976", "24", "25", "29.97", "59.94"})
            .LabelWidth(35),
        F(kList, "CC", VideoPaneRules::kClosedCaption, 321, 16, 85, 128)
            .Shows(&R::ClosedCaption, kExact)
            .Entries(kNoYes)
            .Reset(kFirst)
            .LabelWidth(35),
        F(kList, "Audio Cfg", 1465, 321, 30, 85, 207)
            .Shows(&R::AudioConfig, kExact)
            .Entries({"Stereo", "5.1", "Dolby", "Digital Audio", "SAP", "Mono"})
            .LabelWidth(35),
        F(kGroup, "", 0, 284, 41, 122, 116).Caption("CANCON (Canada Only)"),
        cancon("M", 1347, 54, 118, &R::MaplMusic, kFullPartialNone),
        cancon("A", 1348, 69, 90, &R::MaplArtist, kFullNone),
        cancon("P", 1346, 84, 79, &R::MaplProduction, kFullNone),
        cancon("L", 1349, 99, 60, &R::MaplLyrics, kFullPartialNone),
        cancon("Funding", 1340, 114, 169, &R::Funding, {"FACTOR", "MUCHFACT", "VIDEOFACT"}),
        cancon("Facilities", VideoPaneRules::kFacilities, 129, 102, &R::Facilities, kNoYes)
            .Shows(&R::Facilities, FieldBinding::NoYesList)
            .Reset(kFirst),
        cancon("Direction", 1550, 142, 75, &R::Direction, kNoYes)
            .Shows(&R::Direction, FieldBinding::NoYesList)
            .Reset(kFirst),
        F(kEdit, "Grid\nNumber:", 1354, 319, 160, 85, 12).Shows(&R::GridNumber).MaxLength(18).LabelWidth(33),
        Share("Share Video Files", 334, 174, 70),
    };
}

std::vector<PaneField<R>> ImageFields()
{
    // Image edits share x 88, width 265 and label width 80. labelId gives the caption an id of its
    // own: Artist, Album and Caption, the three fields that ResetFields can hide, pass 1395 to
    // 1397, and Title passes 0.
    auto edit = [](const char* label, int labelId, int id, int y, std::string R::*text) {
        return F(kEdit, label, id, 88, y, 265, 12).Shows(text).Reset(kEmpty).LabelId(labelId).LabelWidth(80);
    };
    return {
        edit("Title:", 0, ImagePaneRules::kTitle, 7, &R::Title).WhenMixed(kDisabled),
        edit("Artist:", 1395, ImagePaneRules::kArtist, 23, &R::Artist),
        edit("Album:", 1396, ImagePaneRules::kAlbum, 41, &R::Album),
        edit("Caption:", 1397, ImagePaneRules::kCaption, 59, &R::Caption),
        Share("Share Image Files", 88, 77, 73, "Share:").LabelWidth(80),
        Marker(1261, 356, 10),
        Marker(1263, 356, 25),
    };
}

// Title is the only text edited here. The marker has a named id because Check shows and hides it;
// the audio and image checks leave their markers alone.
std::vector<PaneField<R>> DocumentFields()
{
    return {
        F(kEdit, "Title:", DocumentPaneRules::kTitle, 88, 7, 265, 12)
            .Shows(&R::Title)
            .Reset(kEmpty)
            .WhenMixed(kDisabled)
            .LabelWidth(80),
        Share("Share Document Files", 88, 24, 85, "Share:").LabelWidth(80),
        Marker(DocumentPaneRules::kRequired, 356, 10),
    };
}

// One check: appends `line` when it fails.
bool Expect(bool passed, const char* line, std::string& errorText)
{
    // Handing the result back lets a caller record and report a failure in one expression. The
    // line is appended as it stands, so it must bring its own newline.
    if (!passed) errorText += line;
    return passed;
}

// Codes pass when they are letters and digits; a merged field passes too
// (it is not stored).
bool CodePasses(const std::string& text, bool severalFiles)
{
    // With a single file the merged text gets no exception and must pass as letters and digits
    // like any other.
    return IsAlphaNumericText(text) || (severalFiles && IsMultiValuesText(text));
}

// The messages of one pane, in the order CheckCodes reports them. Only pointers are held, so the
// texts must outlive the struct, as string literals do.
struct CodeLines {
    const char* title;
    const char* artist;
    const char* isrc;
    const char* upc;
};

// The four numbers are positions from IndexOf, not control ids: passing 1027 for the audio Title
// would not address its entry. errorText is only appended to, so lines already in it stay.
bool CheckCodes(const PaneValues& values, int title, int artist, int isrc, int upc, bool severalFiles,
                const CodeLines& lines, std::string& errorText)
{
    bool passed = Expect(!IsBlankText(values.at(title).text), lines.title, errorText);
    // &= instead of && keeps the later checks running, so the user sees all failures at once. For
    // one file with a blank Title, a good Artist and ISRC, and UPC "12-4", the Title line and the
    // UPC line are both added and the result is false.
    passed &= Expect(!IsBlankText(values.at(artist).text), lines.artist, errorText);
    passed &= Expect(CodePasses(values.at(isrc).text, severalFiles), lines.isrc, errorText);
    passed &= Expect(CodePasses(values.at(upc).text, severalFiles), lines.upc, errorText);
    return passed;
}

}  // namespace

AudioPaneRules::AudioPaneRules(MetaDataFileArrays& arrays) : ReleasePane(arrays.Files, AudioFields()) {}

// Title, Artist, ISRC and UPC are the only fields checked here; Length, Genre and the rest do not
// affect the result.
bool AudioPaneRules::Check(PaneValues& values, bool severalFiles, std::string& errorText)
{
    static const CodeLines lines{"- Audio Title is Required.\n", "- Audio Artist is Required.\n",
                                 "- Audio ISRC is invalid.\n", "- Audio UPC is invalid.\n"};
    return CheckCodes(values, IndexOf(kTitle), IndexOf(kArtist), IndexOf(kIsrc), IndexOf(kUpc), severalFiles, lines,
                      errorText);
}

VideoPaneRules::VideoPaneRules(MetaDataFileArrays& arrays) : ReleasePane(arrays.Files, VideoFields()) {}

bool VideoPaneRules::Check(PaneValues& values, bool severalFiles, std::string& errorText)
{
    // The checks are those of the audio pane, but the constants are this class's own: kTitle is
    // 1245 here, not 1027.
    static const CodeLines lines{"- Video Title is Required.\n", "- Video Artist is Required.\n",
                                 "- Video ISRC is invalid.\n", "- Video UPC is invalid.\n"};
    return CheckCodes(values, IndexOf(kTitle), IndexOf(kArtist), IndexOf(kIsrc), IndexOf(kUpc), severalFiles, lines,
                      errorText);
}

ImagePaneRules::ImagePaneRules(MetaDataFileArrays& arrays) : ReleasePane(arrays.Files, ImageFields()) {}

void ImagePaneRules::ResetFields(PaneValues& values)
{
    // The base class goes first so that the visibility written below is the last word. A later
    // SetAdvertisingEdition changes nothing in the values until the fields are reset again.
    ReleasePane::ResetFields(values);
    for (int id : {kArtist, kAlbum, kCaption}) values[IndexOf(id)].visible = !m_advertisingEdition;
}

bool ImagePaneRules::Check(PaneValues& values, bool, std::string& errorText)
{
    bool passed = Expect(!IsBlankText(values[IndexOf(kTitle)].text), "- Image Title is Required.\n", errorText);
    // A hidden Artist (advertising edition) cannot be corrected, so it is not required.
    const FieldState& artist = values[IndexOf(kArtist)];
    // The visible flag in the values decides, not m_advertisingEdition itself. With Title and
    // Artist both blank, a visible Artist gives two lines and a hidden one gives only the Title
    // line.
    if (artist.visible) passed &= Expect(!IsBlankText(artist.text), "- Image Artist is Required.\n", errorText);
    return passed;
}

DocumentPaneRules::DocumentPaneRules(MetaDataFileArrays& arrays) : ReleasePane(arrays.Files, DocumentFields()) {}

bool DocumentPaneRules::Check(PaneValues& values, bool, std::string&)
{
    const bool blank = IsBlankText(values[IndexOf(kTitle)].text);
    // Written on every check, pass or fail, so a Title filled in later clears the flag again. This
    // is why values is not const.
    values[IndexOf(kRequired)].visible = blank;
    return !blank;
}

}  // namespace plenk
