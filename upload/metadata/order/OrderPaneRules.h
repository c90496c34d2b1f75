#pragma once
#include "upload/metadata/editor/FieldTablePane.h"

#include <array>
#include <string>

// The four panes of the order metadata editor over OrderMetaDataFileArrays:
// their controls, fixed lists, checks and stores. None of them moves the
// keyboard focus when the editor shows it.
namespace plenk {

using OrderPane = FieldTablePane<OrderFileMetaData>;

class OrderAudioPaneRules final : public OrderPane {
public:
    static constexpr int kAdId = 1264;
    static constexpr int kBrand = 1368;
    static constexpr int kSpotTitle = 1354;
    static constexpr int kOrderNumber = 1365;
    static constexpr int kLength = 1371;
    static constexpr int kShare = 1400;
    explicit OrderAudioPaneRules(OrderMetaDataFileArrays& arrays);
    int FocusField() const override { return -1; }
    bool Check(PaneValues& values, bool severalFiles, std::string& errorText) override;
};

// The video spot pane adds the time codes: Start, Length and End of Message,
// the Length and End computed from the Start and the Clip Duration while the
// length qualifier is 1, once per file automatically (TimecodesSet).
class OrderVideoPaneRules final : public OrderPane {
public:
    static constexpr int kAdId = 1264;
    static constexpr int kBrand = 1375;
    static constexpr int kSpotTitle = 1354;
    static constexpr int kOrderNumber = 1372;
    static constexpr int kAudioConfig = 1451;
    static constexpr int kClosedCaption = 1462;
    static constexpr int kFrameRate = 1420;
    static constexpr int kVideoFormat = 1346;
    static constexpr int kTelecastNumber = 1529;
    static constexpr int kStartOfMessage = 1530;
    static constexpr int kLengthOfMessage = 1531;
    static constexpr int kEndOfMessage = 1358;
    static constexpr int kClipDuration = 1535;
    static constexpr int kShare = 1400;
    static constexpr std::array<int, 3> kTimecodes = {kStartOfMessage, kEndOfMessage, kLengthOfMessage};

    explicit OrderVideoPaneRules(OrderMetaDataFileArrays& arrays);

    // The `ad_length_qualifier` setting; ResetFields keeps it.
    void SetLengthQualifier(int lengthQualifier) { m_lengthQualifier = lengthQualifier; }
    int LengthQualifier() const { return m_lengthQualifier; }

    int FocusField() const override { return -1; }
    void ResetFields(PaneValues& values) override;
    // A file shown for the first time gets its Length and End of Message from
    // the Clip Duration and the Start, and TimecodesSet.
    void ShowItem(int file, PaneValues& values) override;
    // Every loaded file still without time codes gets them from its stored
    // Length and Start first; then the video spots are merged.
    void ShowSelection(const std::vector<int>& files, PaneValues& values) override;
    bool Check(PaneValues& values, bool severalFiles, std::string& errorText) override;

    // The Clip Duration list's selection changed (or a file is shown first).
    void OnClipDurationChange(PaneValues& values) const;
    // A time-code field gets or loses the focus; true when its value changed.
    // A merged field showing "(MultiValues)" is emptied for typing and shows
    // "(MultiValues)" again when left blank; other fields keep their blank mask.
    bool OnTimecodeSetFocus(int id, PaneValues& values) const;
    bool OnTimecodeKillFocus(int id, PaneValues& values) const;

private:
    OrderMetaDataFileArrays& m_arrays;
    int m_lengthQualifier = 0;
    std::array<bool, 3> m_mergedTimecodes{};  // by kTimecodes: the files disagreed
};

// Image and document panes: after every store a file's Spot Title is its Title.
class OrderTitledPaneRules : public OrderPane {
public:
    using OrderPane::OrderPane;
    int FocusField() const override { return -1; }
    void StoreItem(const PaneValues& values, const PaneValues& shown, int file) override;
    void StoreSelection(const PaneValues& values, const PaneValues& shown, const std::vector<int>& files) override;
};

class OrderImagePaneRules final : public OrderTitledPaneRules {
public:
    static constexpr int kTitle = 1256;
    static constexpr int kArtist = 1257;
    static constexpr int kAlbum = 1258;
    static constexpr int kCaption = 1259;
    static constexpr int kShare = 1400;
    explicit OrderImagePaneRules(OrderMetaDataFileArrays& arrays);
    bool Check(PaneValues& values, bool severalFiles, std::string& errorText) override;
};

class OrderDocumentPaneRules final : public OrderTitledPaneRules {
public:
    static constexpr int kTitle = 1265;
    static constexpr int kShare = 1400;
    static constexpr int kRequired = 1270;
    explicit OrderDocumentPaneRules(OrderMetaDataFileArrays& arrays);
    // A blank Title adds its own line (no marker in this editor).
    bool Check(PaneValues& values, bool severalFiles, std::string& errorText) override;
};

}  // namespace plenk
