#include "upload/metadata/order/OrderTimecodes.h"

#include "upload/metadata/editor/MetaDataText.h"

#include <cctype>
#include <cstdint>
#include <iterator>

namespace plenk {

namespace {

// The number at the start of a part after any blanks, 0 when there is none.
// Capped so that a long digit run cannot overflow the sum.
std::int64_t LeadingCount(const std::string& part)
{
    size_t i = 0;
    while (i < part.size() && std::isspace(static_cast<unsigned char>(part[i]))) ++i;
    std::int64_t value = 0;
    for (; i < part.size() && std::isdigit(static_cast<unsigned char>(part[i])); ++i)
        if (value < 1'000'000'000) value = value * 10 + (part[i] - '0');
    return value;
}

// Takes the text up to the first colon off `rest`; without a colon the part is
// empty and `rest` stays whole (it ends as the frames).
std::string TakePart(std::string& rest)
{
    const size_t colon = rest.find(':');
    if (colon == std::string::npos) return {};
    std::string part = rest.substr(0, colon);
    rest.erase(0, colon + 1);
    return part;
}

// "0" + digit for 1 to 9, the number from 10 to `top`, "00" otherwise.
std::string TwoDigits(std::int64_t value, std::int64_t top)
{
    if (value >= 1 && value <= 9) return "0" + std::to_string(value);
    if (value >= 10 && value <= top) return std::to_string(value);
    return "00";
}

}  // namespace

bool IsTimecodeText(const std::string& text)
{
    for (const char c : text)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != ':') return false;
    return true;
}

bool IsBlankTimecode(const std::string& text) { return text == kBlankTimecode; }

std::optional<ClipDurationRow> ClipDurationRowAt(int position)
{
    if (position < 0 || position >= static_cast<int>(std::size(kClipDurations))) return std::nullopt;
    const int seconds = position == 0 ? 0 : std::stoi(kClipDurations[position]);
    const std::string lom = EndOfMessageText("00:00:00:00", seconds);
    return ClipDurationRow{lom, seconds};
}

ClipDurationRow ClipDurationRowFor(const std::string& length)
{
    for (int position = 0; position < static_cast<int>(std::size(kClipDurations)); ++position) {
        const std::string entry = kClipDurations[position];
        const bool anyCase = position <= 2;  // "", "15", "30"
        if (anyCase ? EqualsIgnoringCase(length, entry) : length == entry) return *ClipDurationRowAt(position);
    }
    return *ClipDurationRowAt(0);
}

std::string EndOfMessageText(const std::string& start, int addedSeconds)
{
    std::string rest = start;
    const std::int64_t hours = LeadingCount(TakePart(rest));
    const std::int64_t minutes = LeadingCount(TakePart(rest));
    const std::int64_t seconds = LeadingCount(TakePart(rest));
    const std::int64_t frames = LeadingCount(rest);
    // Frames sit in the units place; whole seconds never change them.
    const std::int64_t total = hours * 3'600'000 + minutes * 60'000 + (seconds + addedSeconds) * 1'000 + frames;
    const std::int64_t top = INT64_MAX;
    return TwoDigits(total / 3'600'000, top) + ":" + TwoDigits((total / 60'000) % 60, top) + ":" +
           TwoDigits((total / 1'000) % 60, top) + ":" + TwoDigits(frames, 99);
}

std::optional<MessageTimes> ClipDurationChangeTimes(int lengthQualifier, int position, const std::string& startShown)
{
    if (lengthQualifier != 1) return std::nullopt;
    const auto row = ClipDurationRowAt(position);
    if (!row) return std::nullopt;
    MessageTimes times{row->lengthOfMessage, std::nullopt};
    if (!IsMultiValuesText(startShown)) times.endOfMessage = EndOfMessageText(startShown, row->addedSeconds);
    return times;
}

void ComputeMessageTimes(int lengthQualifier, const std::string& length, const std::string& startOfMessage,
                         std::string& lengthOfMessage, std::string& endOfMessage)
{
    if (lengthQualifier != 1) return;
    const ClipDurationRow row = ClipDurationRowFor(length);
    lengthOfMessage = row.lengthOfMessage;
    endOfMessage = EndOfMessageText(startOfMessage, row.addedSeconds);
}

}  // namespace plenk
