/*
 * Works the order metadata editor through its shown window, one action per tick. Tick looks for
 * the editor, keeps half a second between actions and hands over to Act, which types a spot's
 * sample values, reads the fields back, or clicks on to the next file. The set of filled files
 * stops a file from being typed twice, while m_typed collects what was typed and what the fields
 * then showed. Note turns the differences between the two into text, and Record exports the whole
 * list.
 */
#include "tests/e2e/sender/OrderSteps.h"

#include "shell/widgets/CPlenkCBitmapButton.h"
#include "tests/e2e/sender/EditorTyping.h"
#include "tests/e2e/sender/WindowHelpers.h"
#include "upload/files/ui/CDlgUploadPage.h"
#include "upload/metadata/editor/OrderMetaDataHandOver.h"
#include "upload/metadata/order/ui/CDlgUploadMetaDataAdvertising.h"

#include <QLineEdit>

namespace plenk::e2e {

namespace {

// A field of a spot pane and the entry's value for it.
struct SpotField {
    const char* name;
    int id;
    std::string OrderSpotEntry::*value;
    bool timecode;
};

// The names double as the JSON keys under which Fill, ReadBack and Note match a value to its
// field, so both lists must keep them in step. Any kind but "audio" gets the video fields, which
// is why Fill first makes sure that an entry exists.
std::vector<SpotField> FieldsOf(const std::string& kind)
{
    using A = OrderAudioPaneRules;
    using V = OrderVideoPaneRules;
    using E = OrderSpotEntry;
    if (kind == "audio")
        return {{"ad_id", A::kAdId, &E::adId, false},
                {"brand", A::kBrand, &E::brand, false},
                {"spot_title", A::kSpotTitle, &E::spotTitle, false},
                {"order_number", A::kOrderNumber, &E::orderNumber, false}};
    return {{"ad_id", V::kAdId, &E::adId, false},
            {"brand", V::kBrand, &E::brand, false},
            {"spot_title", V::kSpotTitle, &E::spotTitle, false},
            {"order_number", V::kOrderNumber, &E::orderNumber, false},
            {"telecast_number", V::kTelecastNumber, &E::telecastNumber, false},
            {"start_of_message", V::kStartOfMessage, &E::startOfMessage, true},
            {"length_of_message", V::kLengthOfMessage, &E::lengthOfMessage, true},
            {"end_of_message", V::kEndOfMessage, &E::endOfMessage, true}};
}

const OrderSpotEntry* EntryOf(const std::string& kind)
{
    // An empty kind, as ShownKind gives for an image or document pane, matches no entry and ends
    // in nullptr.
    for (const OrderSpotEntry& entry : SampleOrderEntries())
        if (entry.kind == kind) return &entry;
    return nullptr;
}

// The kind of spot the editor shows ("": an image or document pane).
std::string ShownKind(CDlgUploadMetaDataAdvertising& editor)
{
    if (editor.AudioPane()->isVisible()) return "audio";
    if (editor.VideoPane()->isVisible()) return "video";
    return "";
}

QLineEdit* Edit(MetaDataPaneWidget* pane, int id) { return qobject_cast<QLineEdit*>(pane->Control(id)); }

MetaDataPaneWidget* PaneOf(CDlgUploadMetaDataAdvertising& editor, const std::string& kind)
{
    if (kind == "audio") return editor.AudioPane();
    return editor.VideoPane();
}

}  // namespace

const std::vector<OrderSpotEntry>& SampleOrderEntries()
{
    // "&" in the brand: a value the XML must escape.
    static const std::vector<OrderSpotEntry> entries = {
        {"audio", "SRA0030RADIO", "Cola & Co", "Cola Radio Spot", "40017", "", "", "", ""},
        {"video", "SRV0015TV", "Cola & Co", "Cola TV Spot", "40018", "TC4711", "01:00:00:00", "00:00:15:00",
         "01:00:15:00"},
    };
    return entries;
}

bool OrderEditorSteps::Tick(const CDlgUploadPage& page)
{
    auto* editor = ShownWindow<CDlgUploadMetaDataAdvertising>();
    // No editor means either not open yet or already closed; m_editorSeen tells the two apart, and
    // only after closing does the model's own check decide.
    if (!editor) return m_editorSeen && !MissingOrderValuesMessage(page.Model());
    m_editorSeen = true;
    // One action at a time, as a user reads what the last one did.
    const auto now = std::chrono::steady_clock::now();
    if (now - m_acted < std::chrono::milliseconds(500)) return false;
    m_acted = now;
    Act(*editor);
    return false;
}

void OrderEditorSteps::Act(CDlgUploadMetaDataAdvertising& editor)
{
    // Each branch uses up one action, so a spot takes three: typed at 0 ms, read back at about 500
    // ms, clicked on at about 1000 ms. The pause before reading lets the fields settle.
    if (Fill(editor)) return;
    if (!m_readBack) {
        ReadBack(editor);
        return;
    }
    auto* next = editor.Button(MetaDataEditorFrame::kNext);
    PostClick(next->isEnabled() ? next : editor.Button(MetaDataEditorFrame::kOk));
}

bool OrderEditorSteps::Fill(CDlgUploadMetaDataAdvertising& editor)
{
    const int file = editor.Controller().CurrentFile();
    const std::string kind = ShownKind(editor);
    const OrderSpotEntry* entry = EntryOf(kind);
    // False for a pane without a spot and for a file already typed, so that Act can go on to
    // reading back or clicking.
    if (!entry || m_filledFiles.count(file)) return false;
    m_filledFiles.insert(file);
    MetaDataPaneWidget* pane = PaneOf(editor, kind);
    nlohmann::json typed = {{"file", file}, {"kind", kind}};
    for (const SpotField& field : FieldsOf(kind)) {
        const std::string& value = (*entry).*field.value;
        typed[field.name] = value;
        QString keys = QString::fromStdString(value);
        // The mask supplies the colons, so "01:00:15:00" is typed as "01001500", while the JSON
        // keeps the colons to compare with the displayed text.
        if (field.timecode) keys.remove(QLatin1Char(':'));
        TypeOver(Edit(pane, field.id), keys);
    }
    m_typed.push_back(std::move(typed));
    // The flag starts out true, so a pane without a spot is clicked past at once; after typing it
    // must be false or Act would leave the file unread.
    m_readBack = false;
    return true;
}

void OrderEditorSteps::ReadBack(CDlgUploadMetaDataAdvertising& editor)
{
    // What the fields show after typing, as the picture does.
    nlohmann::json& typed = m_typed.back();
    // m_typed has a last entry here, because m_readBack turns false only after Fill has added one.
    const std::string kind = typed["kind"];
    nlohmann::json shown = nlohmann::json::object();
    for (const SpotField& field : FieldsOf(kind))
        shown[field.name] = Edit(PaneOf(editor, kind), field.id)->displayText().toStdString();
    typed["shown"] = shown;
    SavePicture(&editor, m_screenshots, "sender-order-editor-" + kind + ".png");
    m_readBack = true;
}

std::string OrderEditorSteps::Note() const
{
    std::string note = std::to_string(m_typed.size()) + " spot(s) typed";
    for (const nlohmann::json& typed : m_typed) {
        // An entry that was typed but not yet read back has no "shown" object; the empty default
        // then yields no differences.
        const nlohmann::json shown = typed.value("shown", nlohmann::json::object());
        for (const auto& [name, text] : shown.items())
            if (text != typed.value(name, ""))
                note += ", " + typed.value("kind", "") + " " + name + " shows " + text.dump();
    }
    return note;
}

void OrderEditorSteps::Record(nlohmann::json& extra) const { extra["order_spots"] = m_typed; }

}  // namespace plenk::e2e
