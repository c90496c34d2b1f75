/*
 * Defines the order editor's audio, video, image and document panes as tables of fields bound to
 * OrderFileMetaData members, and adds what the generic table pane does not do. Values are found by
 * looking up a control id with IndexOf, so the id constants and the tables must agree. Checks
 * gather texts from the pane values and append the failing lines to the caller's error text. The
 * video pane also derives time codes once per file and remembers which ones differ across a
 * selection; the image and document panes copy Title to Spot Title after each store.
 */
#include "upload/metadata/order/OrderPaneRules.h"

#include "upload/metadata/editor/MetaDataText.h"
#include "upload/metadata/editor/PaneFieldBuilder.h"
#include "upload/metadata/order/OrderMetaDataChecks.h"
#include "upload/metadata/order/OrderTimecodes.h"

#include <iterator>

namespace plenk {

namespace {

using R = OrderFileMetaData;
using F = Field<R>;
constexpr auto kEdit = FieldWidget::Edit;
constexpr auto kList = FieldWidget::List;
constexpr auto kEmpty = FieldReset::Empty;
constexpr auto kDisabled = MixedLook::Disabled;
constexpr auto kExact = FieldBinding::ExactList;
// Besides its use in the table, this mask is written back into the values at run time, because a
// field showing "(MultiValues)" has its mask removed.
constexpr char kTimecodeMask[] = "##:##:##:##";

F Marker(int id, int x, int y) { return RequiredMarker<R>(id, x, y); }

// The caption is the check box's own text, while "Share :" is the separate label to its left.
F Share(const char* caption, int x, int y, int width, int labelWidth)
{
    return ShareBox<R>(caption, "Share :", x, y, width).LabelWidth(labelWidth);
}

std::vector<PaneField<R>> AudioFields()
{
    // Holds what the plain audio edits have in common; a row chains further calls for its
    // exceptions. Spot Title calls Shows a second time to bind the same member as TextOrUnknown.
    auto edit = [](const char* label, int id, int y, std::string R::*text) {
        return F(kEdit, label, id, 115, y, 167, 12).Shows(text).Reset(kEmpty).LabelWidth(70);
    };
    return {
        edit("AD ID :", OrderAudioPaneRules::kAdId, 36, &R::AdId).WhenMixed(kDisabled),
        edit("Brand :", OrderAudioPaneRules::kBrand, 52, &R::Brand),
        edit("Spot Title :", OrderAudioPaneRules::kSpotTitle, 68, &R::SpotTitle)
            .Shows(&R::SpotTitle, FieldBinding::TextOrUnknown),
        edit("Order # :", OrderAudioPaneRules::kOrderNumber, 84, &R::OrderNumber).Digits(),
        edit("Production House :", 1369, 100, &R::ProductionHouse),
        F(kEdit, "Length :", OrderAudioPaneRules::kLength, 115, 116, 167, 12)
            .Shows(&R::Length)
            .Mask("##:##", "00:00")
            .WhenMixed(kDisabled)
            .LabelWidth(70),
        Share("Share Audio Files", 117, 134, 71, 72),
        Marker(1379, 289, 38),
        Marker(1388, 289, 55),
        Marker(1389, 289, 70),
    };
}

// Copies a range, built-in arrays included, into the vector that the field's entry list takes.
std::vector<std::string> Entries(const auto& list) { return {std::begin(list), std::end(list)}; }

std::vector<PaneField<R>> VideoFields()
{
    using V = OrderVideoPaneRules;
    // The left column: edits start at x 67 and a 62 wide label fills the space before them.
    auto left = [](const char* label, int id, int y, int width, std::string R::*text) {
        return F(kEdit, label, id, 67, y, width, 12).Shows(text).LabelWidth(62);
    };
    // The height covers the opened drop-down as well; the widget shrinks the closed box to its own
    // preferred height. The binding is ExactList unless a row calls Shows again, as Frame Rate
    // does.
    auto list = [](const char* label, int id, int x, int y, int width, int height, std::string R::*text,
                   std::vector<std::string> entries, int labelWidth) {
        return F(kList, label, id, x, y, width, height)
            .Shows(text, kExact)
            .Entries(std::move(entries))
            .LabelWidth(labelWidth);
    };
    // The label starts at 300 - 72 - 2 = 226, just inside the group box, whose left edge is 225.
    // The two-line labels are 18 high, so the one at y 88 ends at 106, right before the next at
    // 107.
    auto timecode = [](const char* label, int id, int y, std::string R::*text) {
        return F(kEdit, label, id, 300, y, 98, 12).Shows(text).Mask(kTimecodeMask, "").LabelWidth(72);
    };
    // Clip Duration is bound to the record's Length, the same member ShowSelection computes the
    // message times from. The group box has id 0 and binds no member; it only frames the three
    // time codes.
    return {
        left("AD ID/ISCI :", V::kAdId, 5, 222, &R::AdId).Reset(kEmpty).MaxLength(15).WhenMixed(kDisabled),
        left("Brand :", V::kBrand, 17, 222, &R::Brand).Reset(kEmpty),
        left("Spot Title :", V::kSpotTitle, 30, 222, &R::SpotTitle)
            .Shows(&R::SpotTitle, FieldBinding::TextOrUnknown)
            .Reset(kEmpty),
        left("Order # :", V::kOrderNumber, 43, 222, &R::OrderNumber).Digits().Reset(kEmpty),
        left("Production House :", 1376, 56, 222, &R::ProductionHouse).Reset(kEmpty),
        list("Audio Config :", V::kAudioConfig, 67, 69, 48, 202, &R::AudioConfig,
             {"Stereo", "5.1", "Dolby", "Digital Audio", "SAP", "Mono"}, 62),
        list("Closed Caption :", V::kClosedCaption, 173, 69, 45, 233, &R::ClosedCaption, {"No", "Yes"}, 56),
        left("Language :", 1470, 83, 151, &R::Language),
        list("Frame Rate :", V::kFrameRate, 67, 96, 151, 196, &R::FrameRate,
             {"13", "23.976", "24", "25", "29.97", "59.94"}, 62)
            .Shows(&R::FrameRate, FieldBinding::FrameRateList),
        list("Video Format:", V::kVideoFormat, 67, 110, 151, 164, &R::VideoFormat,
             {"Unknown", "NTSC HD", "NTSC SD", "PAL HD", "PAL SD"}, 62)
            .AlwaysDisabled(),
        left("Telecaster No. :", V::kTelecastNumber, 124, 151, &R::TelecastNumber),
        left("Producer", 1537, 138, 151, &R::Producer),
        left("Distributor", 1548, 151, 151, &R::Distributor),
        left("Director", 1551, 164, 151, &R::Director),
        F(FieldWidget::Group, "", 0, 225, 68, 177, 81).Caption("All fields in the format(00:00:00:00)"),
        timecode("Start of Message\n(Start Time) :", V::kStartOfMessage, 88, &R::StartOfMessage),
        timecode("Length of Message\n(Play Length) :", V::kLengthOfMessage, 107, &R::LengthOfMessage),
        timecode("End of Message\n(End Time) :", V::kEndOfMessage, 128, &R::EndOfMessage),
        list("Clip Duration :", V::kClipDuration, 300, 152, 98, 128, &R::Length, Entries(kClipDurations), 72)
            .Reset(FieldReset::SelectFirst)
            .WhenMixed(kDisabled),
        Share("Share Video Files", 300, 167, 70, 72),
        Marker(1380, 302, 7),
        Marker(1391, 302, 19),
        Marker(1392, 302, 33),
    };
}

std::vector<PaneField<R>> ImageFields()
{
    // These fields keep their binding to the record although a reset hides them.
    auto hidden = [](const char* label, int id, int y, std::string R::*text) {
        return F(kEdit, label, id, 88, y, 265, 12).Shows(text).Reset(FieldReset::Hide).LabelWidth(80);
    };
    return {
        F(kEdit, "Title:", OrderImagePaneRules::kTitle, 88, 7, 265, 12)
            .Shows(&R::Title)
            .Reset(kEmpty)
            .WhenMixed(kDisabled)
            .LabelWidth(80),
        // An order image is described by its Title; the other fields are carried.
        hidden("Artist:", OrderImagePaneRules::kArtist, 23, &R::Artist),
        hidden("Album:", OrderImagePaneRules::kAlbum, 41, &R::Album),
        hidden("Caption:", OrderImagePaneRules::kCaption, 59, &R::Caption),
        Share("Share Image Files", 88, 77, 73, 80),
        Marker(1261, 356, 10),
        Marker(1263, 356, 25),
    };
}

std::vector<PaneField<R>> DocumentFields()
{
    // Title has the same position, binding and mixed look as on the image pane, but its own
    // control id.
    return {
        F(kEdit, "Title:", OrderDocumentPaneRules::kTitle, 88, 7, 265, 12)
            .Shows(&R::Title)
            .Reset(kEmpty)
            .WhenMixed(kDisabled)
            .LabelWidth(80),
        Share("Share Document Files", 88, 24, 85, 80),
        Marker(OrderDocumentPaneRules::kRequired, 356, 10),
    };
}

OrderApplyMode ModeOf(bool severalFiles)
{
    return severalFiles ? OrderApplyMode::SeveralFiles : OrderApplyMode::OneFile;
}

// Appends the lines of the failing checks; true when there were none.
bool Report(const std::string& lines, std::string& errorText)
{
    // The text is extended, not replaced, so lines already collected from other checks are kept.
    errorText += lines;
    return lines.empty();
}

}  // namespace

OrderAudioPaneRules::OrderAudioPaneRules(OrderMetaDataFileArrays& arrays) : OrderPane(arrays.Files, AudioFields()) {}

bool OrderAudioPaneRules::Check(PaneValues& values, bool severalFiles, std::string& errorText)
{
    // The struct is filled by position and all its members are strings, so a swapped pair would
    // still compile; keep the order of OrderAudioCheckFields.
    const OrderAudioCheckFields fields{values.at(IndexOf(kSpotTitle)).text, values.at(IndexOf(kAdId)).text,
                                       values.at(IndexOf(kOrderNumber)).text};
    return Report(OrderAudioCheckLines(fields, ModeOf(severalFiles)), errorText);
}

// The pane keeps a reference to the arrays for the one-file flag and the records, so they must
// outlive it.
OrderVideoPaneRules::OrderVideoPaneRules(OrderMetaDataFileArrays& arrays)
    : OrderPane(arrays.Files, VideoFields()), m_arrays(arrays)
{
}

void OrderVideoPaneRules::ResetFields(PaneValues& values)
{
    // The merge flags belong to the last selection shown. Left set, they could turn an emptied
    // time code into "(MultiValues)" after a reset.
    OrderPane::ResetFields(values);
    m_mergedTimecodes = {};
}

void OrderVideoPaneRules::ShowItem(int file, PaneValues& values)
{
    OrderPane::ShowItem(file, values);
    // The masks are put back on every show, since these values may last have held a merged field
    // without one.
    for (int id : kTimecodes) values[IndexOf(id)].mask = kTimecodeMask;
    OrderFileMetaData& record = m_arrays[file];
    if (record.TimecodesSet) return;  // computed once; later shows keep what the user typed
    // This must follow the base call, because it reads the clip duration and start that the base
    // call put into the values. The computed times go into the values only; of the record, just
    // the flag changes here.
    OnClipDurationChange(values);
    record.TimecodesSet = true;
}

void OrderVideoPaneRules::ShowSelection(const std::vector<int>& files, PaneValues& values)
{
    // This runs over all loaded files, not just the selected ones, and has to finish before the
    // merge: otherwise the merge would compare time codes that are not computed yet. Unlike
    // ShowItem it works on the records directly.
    for (OrderFileMetaData& record : m_arrays.Files) {
        if (record.TimecodesSet) continue;
        ComputeMessageTimes(m_lengthQualifier, record.Length, record.StartOfMessage, record.LengthOfMessage,
                            record.EndOfMessage);
        record.TimecodesSet = true;
    }
    OrderPane::ShowSelection(files, values);
    // Index k follows kTimecodes, so if the files differ only in End of Message the flags become
    // false, true, false. An empty selection clears all three.
    for (std::size_t k = 0; k < kTimecodes.size(); ++k)
        m_mergedTimecodes[k] = !files.empty() && !Agree(Fields()[IndexOf(kTimecodes[k])], files);
}

bool OrderVideoPaneRules::Check(PaneValues& values, bool severalFiles, std::string& errorText)
{
    const auto text = [&](int id) { return values.at(IndexOf(id)).text; };
    // Filled by position as well: the order must match OrderVideoCheckFields, with start before
    // length and the frame rate last.
    const OrderVideoCheckFields fields{text(kSpotTitle),      text(kAdId),           text(kOrderNumber),
                                       text(kTelecastNumber), text(kStartOfMessage), text(kLengthOfMessage),
                                       text(kFrameRate)};
    return Report(OrderVideoCheckLines(fields, ModeOf(severalFiles)), errorText);
}

// Writes only to the caller's values, so the widget shows the result once they are presented
// again. With no computed times nothing changes, and with a length but no end the old End of
// Message stays.
void OrderVideoPaneRules::OnClipDurationChange(PaneValues& values) const
{
    const auto times = ClipDurationChangeTimes(m_lengthQualifier, values.at(IndexOf(kClipDuration)).selected,
                                               values.at(IndexOf(kStartOfMessage)).text);
    if (!times) return;
    FieldState& length = values.at(IndexOf(kLengthOfMessage));
    // The mask is set along with the text because the field may be showing "(MultiValues)", which
    // goes without one.
    length.mask = kTimecodeMask;
    length.text = times->lengthOfMessage;
    if (!times->endOfMessage) return;
    FieldState& end = values.at(IndexOf(kEndOfMessage));
    end.mask = kTimecodeMask;
    end.text = *times->endOfMessage;
}

bool OrderVideoPaneRules::OnTimecodeSetFocus(int id, PaneValues& values) const
{
    FieldState& field = values.at(IndexOf(id));
    // Any other text is left alone, and false tells the caller that there is nothing to show
    // again.
    if (!IsMultiValuesText(field.text)) return false;
    field.text.clear();
    field.mask = kTimecodeMask;
    return true;
}

bool OrderVideoPaneRules::OnTimecodeKillFocus(int id, PaneValues& values) const
{
    FieldState& field = values.at(IndexOf(id));
    if (!IsBlankTimecode(field.text)) return false;
    // Only a field whose files disagree may go back to "(MultiValues)": in
    // one-file mode, or where the files agreed, an emptied field stays an
    // empty time code, so "(MultiValues)" is never stored as one.
    std::size_t k = 0;
    while (k < kTimecodes.size() && kTimecodes[k] != id) ++k;
    // For End of Message the search stops at k = 1. An id that is not a time code ends at k = 3,
    // one past the flags, so the size test has to come before the array access.
    if (m_arrays.OneFileMode || k == kTimecodes.size() || !m_mergedTimecodes[k]) return false;
    // The digit mask has to go first, since it could not hold the letters of "(MultiValues)".
    field.mask.clear();
    field.text = kMultiValues;
    return true;
}

void OrderTitledPaneRules::StoreItem(const PaneValues& values, const PaneValues& shown, int file)
{
    // The base store comes first because it is what updates Title; copying earlier would give Spot
    // Title the previous one.
    OrderPane::StoreItem(values, shown, file);
    Files()[file].SpotTitle = Files()[file].Title;
}

void OrderTitledPaneRules::StoreSelection(const PaneValues& values, const PaneValues& shown,
                                          const std::vector<int>& files)
{
    OrderPane::StoreSelection(values, shown, files);
    // Each file copies its own Title, so files whose titles differ keep different Spot Titles.
    for (int file : files) Files()[file].SpotTitle = Files()[file].Title;
}

OrderImagePaneRules::OrderImagePaneRules(OrderMetaDataFileArrays& arrays)
    : OrderTitledPaneRules(arrays.Files, ImageFields())
{
}

// The mode is left unnamed because a blank Title fails the same way for one file or several.
bool OrderImagePaneRules::Check(PaneValues& values, bool, std::string& errorText)
{
    return Report(OrderImageCheckLines(values.at(IndexOf(kTitle)).text), errorText);
}

OrderDocumentPaneRules::OrderDocumentPaneRules(OrderMetaDataFileArrays& arrays)
    : OrderTitledPaneRules(arrays.Files, DocumentFields())
{
}

// As with images, the mode plays no part, and the result is true only when no line was added.
bool OrderDocumentPaneRules::Check(PaneValues& values, bool, std::string& errorText)
{
    return Report(OrderDocumentCheckLines(values.at(IndexOf(kTitle)).text), errorText);
}

}  // namespace plenk
