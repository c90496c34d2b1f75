#include "updater/logic/TransferRateFloor.h"

namespace plenk {
namespace {

// Samples closer together than this are merged: a fast transfer keeps a few hundred, not one per piece.
constexpr auto kSampleSpacing = std::chrono::milliseconds(250);

}  // namespace

std::int64_t TransferRateFloor::NeededPerWindow() const
{
    return m_floor.bytesPerSecond * m_floor.window.count() / 1000;
}

void TransferRateFloor::Received(std::int64_t total, Clock::time_point now)
{
    if (total <= m_total) return;
    if (m_samples.empty()) m_samples.emplace_back(now, 0);  // the body starts now
    m_total = total;
    if (now - m_samples.back().first < kSampleSpacing && m_samples.size() > 1)
        m_samples.back().second = total;  // counts a little early: never lenient
    else
        m_samples.emplace_back(now, total);
}

bool TransferRateFloor::IsBelow(Clock::time_point now)
{
    if (m_below) return true;
    if (m_samples.empty() || m_floor.bytesPerSecond <= 0 || m_floor.window.count() <= 0) return false;
    const Clock::time_point windowStart = now - m_floor.window;
    if (m_samples.front().first > windowStart) return false;  // not one whole window yet
    // The total at the window's start: the last sample taken by then.
    while (m_samples.size() > 1 && m_samples[1].first <= windowStart) m_samples.pop_front();
    m_lastWindowBytes = m_total - m_samples.front().second;
    m_below = m_lastWindowBytes < NeededPerWindow();
    return m_below;
}

std::string TransferRateFloor::Cause() const
{
    return "the transfer stayed below " + std::to_string(m_floor.bytesPerSecond) + " bytes/s over " +
           std::to_string(m_floor.window.count()) + " ms (" + std::to_string(m_lastWindowBytes) +
           " bytes in the last window)";
}

}  // namespace plenk
