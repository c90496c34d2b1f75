#pragma once
#include <optional>
#include <string>

// Time codes of the order video spot pane (HH:MM:SS:FF): the characters a
// time code may hold, the clip-duration table and the end-of-message
// arithmetic. No frame-rate arithmetic: adding whole seconds keeps the frames.
namespace plenk {

// What an empty "##:##:##:##" field reads: a blank per digit, colons fixed.
inline constexpr char kBlankTimecode[] = "  :  :  :  ";

// True when every character is an ASCII letter, a digit or ":" (the empty
// text too); positions and ranges are not checked.
bool IsTimecodeText(const std::string& text);

// True when the text is exactly the empty mask kBlankTimecode.
bool IsBlankTimecode(const std::string& text);

// One row of the clip-duration table: the length of message it sets and
// the seconds it adds to the start.
struct ClipDurationRow {
    std::string lengthOfMessage;
    int addedSeconds = 0;
};

// The Clip Duration list's entries, in list order (position 0 is empty).
inline constexpr const char* kClipDurations[] = {"", "15", "30", "45", "60", "120", "300"};

// The row of the list entry at `position`; nothing for a position outside the
// table (no selection, or an entry such as "(MultiValues)" appended to it).
std::optional<ClipDurationRow> ClipDurationRowAt(int position);

// The row of a file's stored Length text: empty, "15" and "30" without regard
// to letter case, the others exactly. Any other text gives the zero row
// ("00:00:00:00", nothing added).
ClipDurationRow ClipDurationRowFor(const std::string& length);

// The end of message: `start` read as HH:MM:SS:FF (each part its leading
// decimal integer, 0 when none; missing colons give zero parts and the rest
// counts as frames) plus `addedSeconds`, written two digits per part with the
// start's frames.
std::string EndOfMessageText(const std::string& start, int addedSeconds);

// The Length Of Message and End Of Message that a clip-duration choice gives.
struct MessageTimes {
    std::string lengthOfMessage;
    std::optional<std::string> endOfMessage;  // nothing: keep the end shown
};

// The Clip Duration list changed to `position` while the Start of Message
// field shows `startShown`. Nothing unless `lengthQualifier` is 1 and the
// position is a row of the table. A start showing "(MultiValues)" (several
// files with different starts) has no single end, so the end stays as shown.
std::optional<MessageTimes> ClipDurationChangeTimes(int lengthQualifier, int position, const std::string& startShown);

// A file's one-time time-code set-up from its stored Length and Start Of
// Message: writes its Length Of Message and End Of Message when
// `lengthQualifier` is 1, else leaves both.
void ComputeMessageTimes(int lengthQualifier, const std::string& length, const std::string& startOfMessage,
                         std::string& lengthOfMessage, std::string& endOfMessage);

}  // namespace plenk
