#pragma once
#include <chrono>
#include <cstdint>
#include <mutex>
#include <vector>

namespace plenk::test {

// Percent reports of a transfer with the time each came in, and the rate they
// show between the first report above 0 and the last: the transfer's own pace,
// without the connection set-up before it.
class ProgressTimeline {
public:
    void Add(int percent)
    {
        std::lock_guard lock(m_mutex);
        m_points.push_back({std::chrono::steady_clock::now(), percent});
    }

    // Bytes per second over the reports (0 with fewer than two moving reports).
    double BytesPerSecond(std::int64_t total) const
    {
        std::lock_guard lock(m_mutex);
        const Point* first = nullptr;
        for (const Point& p : m_points)
            if (p.percent > 0 && !first) first = &p;
        if (!first || m_points.back().percent <= first->percent) return 0;
        const double seconds = std::chrono::duration<double>(m_points.back().at - first->at).count();
        const double bytes = static_cast<double>(total) * (m_points.back().percent - first->percent) / 100.0;
        return seconds > 0 ? bytes / seconds : 0;
    }

private:
    struct Point {
        std::chrono::steady_clock::time_point at;
        int percent;
    };
    mutable std::mutex m_mutex;
    std::vector<Point> m_points;
};

}  // namespace plenk::test
