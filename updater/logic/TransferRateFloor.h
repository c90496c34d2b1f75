#pragma once
#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <utility>

namespace plenk {

// The slowest transfer a download accepts: fewer than `bytesPerSecond` on
// average over `window` fails it.
struct DownloadRateFloor {
    std::int64_t bytesPerSecond = 1024;
    std::chrono::milliseconds window{60000};
};

// Watches one transfer against its floor. The window is judged from the
// body's first byte on (until then the connection's idle limit waits for the
// answer), and only once a whole window has passed: a small file that
// arrives within one window is never judged, however few its bytes.
class TransferRateFloor final {
public:
    using Clock = std::chrono::steady_clock;

    explicit TransferRateFloor(DownloadRateFloor floor) : m_floor(floor) {}

    // The body's bytes received so far, at `now`.
    void Received(std::int64_t total, Clock::time_point now);
    // True once the bytes of the last window fell below the floor; it stays true.
    bool IsBelow(Clock::time_point now);
    // Whether IsBelow has said so, without judging again.
    bool FellBelow() const { return m_below; }
    // Why the transfer failed, once IsBelow said so.
    std::string Cause() const;

private:
    std::int64_t NeededPerWindow() const;

    DownloadRateFloor m_floor;
    // (time, total received by then), oldest first; the first is the body's start.
    std::deque<std::pair<Clock::time_point, std::int64_t>> m_samples;
    std::int64_t m_total = 0;
    std::int64_t m_lastWindowBytes = 0;
    bool m_below = false;
};

}  // namespace plenk
