#pragma once
#include <chrono>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

namespace plenk {
class CDlgUploadMetaDataAdvertising;
class CDlgUploadPage;
}  // namespace plenk

namespace plenk::e2e {

// What a user types for one spot of the sample order (time codes as shown,
// with their colons; empty: the field is left as it is).
struct OrderSpotEntry {
    std::string kind;  // "audio" or "video": the pane the spot shows in
    std::string adId;
    std::string brand;
    std::string spotTitle;
    std::string orderNumber;
    std::string telecastNumber;
    std::string startOfMessage;
    std::string lengthOfMessage;
    std::string endOfMessage;
};

// The entries for the sample order's audio and video spot.
const std::vector<OrderSpotEntry>& SampleOrderEntries();

// Works the order metadata editor as a user does, one action a tick: the
// shown spot's AD ID, brand, spot title, order and telecast numbers and
// time codes typed once, then Next, and OK after the last file.
class OrderEditorSteps final {
public:
    explicit OrderEditorSteps(std::string screenshots) : m_screenshots(std::move(screenshots)) {}

    // True once the editor has been worked and has closed, and the page's
    // own check of the required values passes for every row.
    bool Tick(const CDlgUploadPage& page);
    std::string Note() const;
    // The entries typed, each with what its fields showed before Next/OK.
    void Record(nlohmann::json& extra) const;

private:
    void Act(CDlgUploadMetaDataAdvertising& editor);
    // Types the entry of the shown pane's kind; false when no spot pane shows.
    bool Fill(CDlgUploadMetaDataAdvertising& editor);
    void ReadBack(CDlgUploadMetaDataAdvertising& editor);

    std::string m_screenshots;
    bool m_editorSeen = false;
    std::chrono::steady_clock::time_point m_acted;
    std::set<int> m_filledFiles;
    std::vector<nlohmann::json> m_typed;  // per filled file: the entry and what showed
    bool m_readBack = true;               // the last filled file's fields were read back
};

}  // namespace plenk::e2e
