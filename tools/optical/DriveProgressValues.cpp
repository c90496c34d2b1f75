/*
 * Holds the progress and speed state shared by the drive layer and the windows, and computes the
 * texts shown from it. Percentages are atomics that StarBurnProgressCallback writes; speed texts
 * are strings, so their access goes through one mutex. The Format functions both store and return
 * their text, and the getters hand out copies.
 */
#include "tools/optical/DriveProgressValues.h"

#include "core/util/Formatted.h"

#include <array>
#include <cmath>
#include <mutex>

namespace plenk {

std::atomic<std::int64_t> BurnProgressPercent{0};
std::atomic<std::int64_t> RipProgressPercent{0};

namespace {

std::mutex g_textMutex;
std::string g_burningSpeed;
std::string g_rippingSpeed;

struct SpeedRange {
    int upTo;  // KB/s, inclusive
    int factor;
};
// Must stay sorted by `upTo`, since the lookup takes the first range that fits: 2400 KB/s is above
// 2112 and within 2800, so it is 16X.
constexpr std::array<SpeedRange, 17> kSpeedRanges{{
    {176, 1},
    {353, 2},
    {528, 3},
    {706, 4},
    {1056, 6},
    {1400, 8},
    {1760, 10},
    {2112, 12},
    {2800, 16},
    {3250, 20},
    {4224, 24},
    {5632, 32},
    {6336, 36},
    {7040, 40},
    {7744, 44},
    {8448, 48},
    {9151, 52},
}};

std::string SpeedText(const char* family, int speedKBs)
{
    const int factor = CdSpeedFactor(speedKBs);
    if (factor == 0) return std::string(family) + " Speed: Unknown";
    return std::string(family) + " Speed: " + std::to_string(factor) + "X @ " + std::to_string(speedKBs) + " KB/Sec";
}

}  // namespace

std::optional<std::string> EstimatedTimeText(double percent, double elapsedSeconds)
{
    const int remaining = 100 - int(percent);
    const double elapsed = std::round(elapsedSeconds);
    // Also keeps the division below from a zero or negative percent.
    if (elapsed < 2 || percent <= 0) return std::nullopt;
    // Assumes the pace so far continues: 60 seconds for 25 percent leave 60 / 25 * 75 = 180
    // seconds, shown as 3 minutes and 00 seconds.
    const double t = elapsed / percent * remaining;
    if (t < 60) return Formatted("Estimated Time Remaining: 00:%.2d", int(t));
    const int s = int(t) % 60;
    const int m = int(t / 60);
    return m < 10 ? Formatted("Estimated Time Remaining: %2.0d:%.2d", m, s)
                  : Formatted("Estimated Time Remaining: %2.d:%.2d", m, s);
}

int CdSpeedFactor(int speedKBs)
{
    if (speedKBs < 1) return 0;
    for (const SpeedRange& range : kSpeedRanges)
        if (speedKBs <= range.upTo) return range.factor;
    // Faster than the last range: SpeedText shows this as "Unknown".
    return 0;
}

std::string BurningSpeedText()
{
    std::lock_guard lock(g_textMutex);
    return g_burningSpeed;
}

std::string RippingSpeedText()
{
    std::lock_guard lock(g_textMutex);
    return g_rippingSpeed;
}

std::string FormatBurningSpeed(int speedKBs)
{
    std::string text = SpeedText("Burning", speedKBs);
    // The text is built before the lock is taken, which keeps the locked part to the assignment
    // and the returned copy.
    std::lock_guard lock(g_textMutex);
    return g_burningSpeed = text;
}

std::string FormatRippingSpeed(int speedKBs)
{
    std::string text = SpeedText("Ripping", speedKBs);
    std::lock_guard lock(g_textMutex);
    return g_rippingSpeed = text;
}

void ClearSpeedTexts()
{
    std::lock_guard lock(g_textMutex);
    g_burningSpeed.clear();
    g_rippingSpeed.clear();
}

void ClearRippingSpeedText()
{
    std::lock_guard lock(g_textMutex);
    g_rippingSpeed.clear();
}

void StarBurnProgressCallback(int notification, std::int64_t total, std::int64_t done)
{
    // Avoids a division by zero; the last percentage stays. Otherwise 300 of 1200 gives 25, and a
    // notification of neither kind changes nothing.
    if (total == 0) return;
    if (notification == kRipNotification)
        RipProgressPercent = done * 100 / total;
    else if (notification == kBurnNotification)
        BurnProgressPercent = done * 100 / total;
}

}  // namespace plenk
