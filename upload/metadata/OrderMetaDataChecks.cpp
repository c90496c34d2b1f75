/*
 * Checks the fields of an order file before they are applied and returns the failures as text, one
 * line per failed check, or the empty text when all pass. For audio and video, each rule becomes a
 * Check whose condition is worked out first, and FailingLines then joins the lines of those that
 * fail in list order. The apply mode matters because, with several files selected, a field may
 * hold the placeholder "(MultiValues)", which the format checks let through.
 */
#include "upload/metadata/OrderMetaDataChecks.h"

#include "upload/metadata/OrderTimecodes.h"

#include <cctype>
#include <vector>

namespace plenk {

namespace {

// Empty or one to three spaces.
bool IsBlank(const std::string& text) { return text.size() <= 3 && text.find_first_not_of(' ') == std::string::npos; }

// The empty text passes, which is what makes order and telecast numbers optional. The cast to
// unsigned char is required: isalnum is undefined for negative char values, as bytes above 127 can
// be.
bool IsLettersAndDigits(const std::string& text)
{
    for (const char c : text)
        if (!std::isalnum(static_cast<unsigned char>(c))) return false;
    return true;
}

// The size test against 13, the length of "(MultiValues)", comes first and keeps the index into
// the literal in range. Case is ignored, so "(multivalues)" counts too, but with one file the same
// text is an ordinary value and fails on its parentheses.
bool ShowsMultiValues(const std::string& text, OrderApplyMode mode)
{
    if (mode != OrderApplyMode::SeveralFiles || text.size() != 13) return false;
    for (size_t i = 0; i < text.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) !=
            std::tolower(static_cast<unsigned char>("(MultiValues)"[i])))
            return false;
    return true;
}

// One check: the line it appends when `fails` holds.
struct Check {
    bool fails;
    const char* line;
};

// The order of the list is the order the user reads, and an empty result means that nothing
// failed.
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
    const auto invalid = [mode](const std::string& text) {
        return !ShowsMultiValues(text, mode) && !IsLettersAndDigits(text);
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
        return !ShowsMultiValues(text, mode) && !IsLettersAndDigits(text);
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
    // A blank time code is excluded here so that one field never gives both the required and the
    // invalid line.
    const Check somInvalid{!blankTimecode(f.startOfMessage) && badTimecode(f.startOfMessage),
                           "- Video SOM is invalid.\n"};
    const Check frameRate{f.frameRate.empty(), "- Video Frame Rate is invalid.\n"};
    // For one file, a blank and a malformed length share the same line, and the order and telecast
    // numbers come last. The other mode tells the two cases apart and puts those numbers right
    // after the ISCI.
    if (mode == OrderApplyMode::OneFile) {
        const Check lom{blankTimecode(f.lengthOfMessage) || badTimecode(f.lengthOfMessage),
                        "- Video Length Of Message is invalid.\n"};
        return FailingLines(
            {title, isciRequired, isciInvalid, somRequired, somInvalid, lom, frameRate, orderNumber, telecast});
    }
    const Check lomRequired{blankTimecode(f.lengthOfMessage), "- Video Length Of Message is required.\n"};
    const Check lomInvalid{!blankTimecode(f.lengthOfMessage) && badTimecode(f.lengthOfMessage),
                           "- Video Length Of Message is invalid.\n"};
    return FailingLines({title, isciRequired, isciInvalid, orderNumber, telecast, somRequired, somInvalid, lomRequired,
                         lomInvalid, frameRate});
}

std::string OrderImageCheckLines(const std::string& title)
{
    return IsBlank(title) ? "- Image Title is Required.\n" : "";
}

std::string OrderDocumentCheckLines(const std::string& title)
{
    return IsBlank(title) ? "- Document Title is Required.\n" : "";
}

}  // namespace plenk
