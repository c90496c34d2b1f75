/*
 * Turns the texts of an order pane into the error lines for its failing checks. Each function
 * evaluates its conditions into a list of Check entries, and FailingLines joins the lines of those
 * that fail, so list order is message order. The apply mode decides whether "(MultiValues)" is
 * exempt from the format checks and, for video, which list is used.
 */
#include "upload/metadata/order/OrderMetaDataChecks.h"

#include "upload/metadata/editor/MetaDataText.h"
#include "upload/metadata/order/OrderTimecodes.h"

#include <vector>

namespace plenk {

namespace {

// A merged field passes the letters-and-digits and time-code checks (it is not stored).
bool ShowsMultiValues(const std::string& text, OrderApplyMode mode)
{
    // In one-file mode the same text gets no exemption and goes through the ordinary checks.
    return mode == OrderApplyMode::SeveralFiles && IsMultiValuesText(text);
}

// One check: the line it appends when `fails` holds.
struct Check {
    bool fails;
    const char* line;
};

// Nothing is inserted between the lines, so each literal has to end in its own newline.
std::string FailingLines(const std::vector<Check>& checks)
{
    std::string lines;
    for (const Check& check : checks)
        if (check.fails) lines += check.line;
    return lines;
}

}  // namespace

std::string OrderAudioCheckLines(const OrderAudioCheckFields& f, OrderApplyMode mode)
{
    // The ad id is tested for emptiness before this is applied, so an empty one yields the
    // "Required" line alone, not two complaints.
    const auto invalid = [mode](const std::string& text) {
        return !ShowsMultiValues(text, mode) && !IsAlphaNumericText(text);
    };
    return FailingLines({
        {f.spotTitle.empty(), "- Audio Title is Required.\n"},
        {f.adId.empty(), "- Audio ISCI is Required.\n"},
        {!f.adId.empty() && invalid(f.adId), "- Audio ISRC is invalid.\n"},
        {invalid(f.orderNumber), "- Audio Order Number is invalid.\n"},
    });
}

std::string OrderVideoCheckLines(const OrderVideoCheckFields& f, OrderApplyMode mode)
{
    const auto invalid = [mode](const std::string& text) {
        return !ShowsMultiValues(text, mode) && !IsAlphaNumericText(text);
    };
    const auto blankTimecode = [mode](const std::string& text) {
        return !ShowsMultiValues(text, mode) && IsBlankTimecode(text);
    };
    const auto badTimecode = [mode](const std::string& text) {
        return !ShowsMultiValues(text, mode) && !IsTimecodeText(text);
    };
    const Check title{f.spotTitle.empty(), "- Video Title is required.\n"};
    const Check isciRequired{f.adId.empty(), "- Video ISCI is required.\n"};
    const Check isciInvalid{!f.adId.empty() && invalid(f.adId), "- Video ISCI is invalid.\n"};
    const Check orderNumber{invalid(f.orderNumber), "- Video Order Number is invalid.\n"};
    const Check telecast{invalid(f.telecastNumber), "- Video Telecast Number is invalid.\n"};
    const Check somRequired{blankTimecode(f.startOfMessage), "- Video SOM is required.\n"};
    // Excluding the blank case keeps the two SOM lines exclusive: a blank start gives only
    // "required", a malformed one only "invalid". In several-files mode "(MultiValues)" is neither
    // blank nor bad here and gives no line.
    const Check somInvalid{!blankTimecode(f.startOfMessage) && badTimecode(f.startOfMessage),
                           "- Video SOM is invalid.\n"};
    // Only an empty text fails; the value itself is not compared with the list's entries.
    const Check frameRate{f.frameRate.empty(), "- Video Frame Rate is invalid.\n"};
    if (mode == OrderApplyMode::OneFile) {
        // Both causes share one entry here, so a bad length adds a single line.
        const Check lom{blankTimecode(f.lengthOfMessage) || badTimecode(f.lengthOfMessage),
                        "- Video Length Of Message is invalid.\n"};
        return FailingLines(
            {title, isciRequired, isciInvalid, somRequired, somInvalid, lom, frameRate, orderNumber, telecast});
    }
    const Check lomRequired{blankTimecode(f.lengthOfMessage), "- Video Length Of Message is required.\n"};
    const Check lomInvalid{!blankTimecode(f.lengthOfMessage) && badTimecode(f.lengthOfMessage),
                           "- Video Length Of Message is invalid.\n"};
    // Here order and telecast numbers come before the time codes and the frame rate is last; the
    // one-file list above has the time codes and frame rate first.
    return FailingLines({title, isciRequired, isciInvalid, orderNumber, telecast, somRequired, somInvalid, lomRequired,
                         lomInvalid, frameRate});
}

std::string OrderImageCheckLines(const std::string& title)
{
    // This is the blank test, not the empty() test used for the spot titles of audio and video.
    return IsBlankText(title) ? "- Image Title is Required.\n" : "";
}

std::string OrderDocumentCheckLines(const std::string& title)
{
    return IsBlankText(title) ? "- Document Title is Required.\n" : "";
}

}  // namespace plenk
