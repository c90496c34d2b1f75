#pragma once
// The process-wide progress and speed values of the one running burn or rip:
// written by the drive layer's thread, read by the progress windows' timers.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

namespace plenk {

extern std::atomic<std::int64_t> BurnProgressPercent;
extern std::atomic<std::int64_t> RipProgressPercent;

std::string BurningSpeedText();
std::string RippingSpeedText();

// "Burning Speed: 16X @ 2400 KB/Sec", "Burning Speed: Unknown" ...; also stored
// in the matching process-wide text.
std::string FormatBurningSpeed(int speedKBs);
std::string FormatRippingSpeed(int speedKBs);
void ClearSpeedTexts();
void ClearRippingSpeedText();

// "Estimated Time Remaining: ..." of a burn or rip `percent` done after
// `elapsedSeconds`; nothing before 2 seconds or before any progress.
std::optional<std::string> EstimatedTimeText(double percent, double elapsedSeconds);

// The CD speed factor of a speed in KB/s, 0 outside the table.
int CdSpeedFactor(int speedKBs);

inline constexpr int kRipNotification = 11;
inline constexpr int kBurnNotification = 12;

// done × 100 / total into the rip (11) or burn (12) value; a total of 0 leaves it.
void StarBurnProgressCallback(int notification, std::int64_t total, std::int64_t done);

}  // namespace plenk
