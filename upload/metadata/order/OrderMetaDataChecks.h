#pragma once
#include <string>

// The checks of the order metadata panes before a store: each returns the
// lines of its failing checks, in check order ("" when all pass), to be
// appended under the error box heading.
namespace plenk {

// One-file mode checks the file shown; several-files mode the merged view,
// where a field showing "(MultiValues)" passes the letters-and-digits and
// time-code checks.
enum class OrderApplyMode { OneFile, SeveralFiles };

// The texts of the audio spot pane's checked fields.
struct OrderAudioCheckFields {
    std::string spotTitle;
    std::string adId;
    std::string orderNumber;
};

// The texts of the video spot pane's checked fields (Frame Rate: the list's
// shown text). The End of Message is not checked.
struct OrderVideoCheckFields {
    std::string spotTitle;
    std::string adId;
    std::string orderNumber;
    std::string telecastNumber;
    std::string startOfMessage;
    std::string lengthOfMessage;
    std::string frameRate;
};

std::string OrderAudioCheckLines(const OrderAudioCheckFields& fields, OrderApplyMode mode);

// The two modes check in different orders, and a blank Length Of Message is
// "required" in several-files mode but "invalid" in one-file mode.
std::string OrderVideoCheckLines(const OrderVideoCheckFields& fields, OrderApplyMode mode);

// Image and document: only a blank Title fails.
std::string OrderImageCheckLines(const std::string& title);
std::string OrderDocumentCheckLines(const std::string& title);

}  // namespace plenk
