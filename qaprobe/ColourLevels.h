#pragma once
// The highest and lowest R, G, B (and Y) of pictures, for the chroma and
// gamut checks: every pixel through YuvToRgb (BT.601, video range, not
// clamped), each picture cut into eight regions scanned at the same time.
#include "qaprobe/Export.h"

#include <climits>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

struct KFVideoFrameYUV;

namespace qaprobe {

struct QAPROBE_API ColourLevels {
    int maxR = INT_MIN, minR = INT_MAX;
    int maxG = INT_MIN, minG = INT_MAX;
    int maxB = INT_MIN, minB = INT_MAX;
    int maxY = INT_MIN, minY = INT_MAX;

    // Some pixel was measured (the starting values are gone).
    bool measured() const { return maxR != INT_MIN; }
    // Each maximum the greater, each minimum the smaller.
    void merge(const ColourLevels& other);
    bool operator==(const ColourLevels&) const = default;
};

// (x0, y0) to (x1, y1), x1 and y1 excluded.
struct FrameRegion {
    int x0, y0, x1, y1;
    bool operator==(const FrameRegion&) const = default;
};

constexpr int kRegionCount = 8;

// x cut at w/2, y at h/4, 2h/4, 3h/4; left before right, top to bottom.
QAPROBE_API std::vector<FrameRegion> FrameRegions(int width, int height);

// Scans one region into `levels`; an invalid pixel ends the scan and keeps
// what was gathered. withY: also the Y samples.
QAPROBE_API void ScanRegion(const KFVideoFrameYUV& frame, const FrameRegion& region, bool withY, ColourLevels& levels);

// Takes pictures one after the other and keeps their merged levels.
class QAPROBE_API RegionScanner {
public:
    virtual ~RegionScanner();
    // The scanner may keep the picture until the next add() or levels().
    virtual void add(std::unique_ptr<KFVideoFrameYUV> frame) = 0;
    // Every added picture merged; waits for any scan still running.
    virtual ColourLevels levels() = 0;
};

// Eight threads started for every picture; add() returns when they are done.
class QAPROBE_API ThreadPerRegionScanner final : public RegionScanner {
public:
    explicit ThreadPerRegionScanner(bool withY) : m_withY(withY) {}
    void add(std::unique_ptr<KFVideoFrameYUV> frame) override;
    ColourLevels levels() override { return m_levels; }

private:
    bool m_withY;
    ColourLevels m_levels;
};

// Eight workers that live as long as the scanner. add() hands a picture over
// and returns at once (after the previous picture is done), so the next
// picture is decoded while this one is scanned. Same results as above.
class QAPROBE_API RegionWorkerPool final : public RegionScanner {
public:
    explicit RegionWorkerPool(bool withY);
    ~RegionWorkerPool() override;
    RegionWorkerPool(const RegionWorkerPool&) = delete;
    RegionWorkerPool& operator=(const RegionWorkerPool&) = delete;

    void add(std::unique_ptr<KFVideoFrameYUV> frame) override;
    ColourLevels levels() override;

private:
    void work(int region);
    // Waits for the running picture, merges its regions and releases it.
    void settle(std::unique_lock<std::mutex>& lock);

    bool m_withY;
    ColourLevels m_levels;
    std::mutex m_mutex;
    std::condition_variable m_start;
    std::condition_variable m_done;
    std::unique_ptr<KFVideoFrameYUV> m_frame;
    std::vector<FrameRegion> m_regions;
    ColourLevels m_regionLevels[kRegionCount];
    unsigned long m_generation = 0;
    int m_pending = 0;
    bool m_quit = false;
    std::vector<std::thread> m_workers;
};

}  // namespace qaprobe
