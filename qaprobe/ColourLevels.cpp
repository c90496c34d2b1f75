/*
 * Finds the highest and lowest colour values of pictures by cutting each into eight regions,
 * scanning these on separate threads and merging the results. ScanRegion does the work for both
 * scanners: one starts new threads for each picture, the other keeps eight workers waiting. In the
 * pool, one mutex guards the hand-over of a picture, and a count of unfinished regions tells when
 * its results may be read. The pool holds one picture at a time, so add() and levels() first wait
 * for the one before.
 */
#include "qaprobe/ColourLevels.h"

#include "qaprobe/KFVideoStream.h"
#include "qaprobe/PixelFormats.h"
#include "qaprobe/YUVHelper.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

extern "C" {
#include <libavutil/frame.h>
}

namespace qaprobe {

namespace {

// BT.601 luma weights, single precision.
constexpr float kKb = 0.114f;
constexpr float kKr = 0.299f;

bool HasPicture(const KFVideoFrameYUV& frame) { return frame.frame && frame.width > 0 && frame.height > 0; }

void Take(ColourLevels& levels, const RGBPixel& rgb, int luma, bool withY)
{
    // The starting values lie at the far ends of int, so the first pixel replaces both the maximum
    // and the minimum.
    levels.maxR = std::max(levels.maxR, rgb.R);
    levels.minR = std::min(levels.minR, rgb.R);
    levels.maxG = std::max(levels.maxG, rgb.G);
    levels.minG = std::min(levels.minG, rgb.G);
    levels.maxB = std::max(levels.maxB, rgb.B);
    levels.minB = std::min(levels.minB, rgb.B);
    if (withY) {
        levels.maxY = std::max(levels.maxY, luma);
        levels.minY = std::min(levels.minY, luma);
    }
}

// Pixel by pixel through the pixel reader; an invalid pixel ends the scan.
void ScanPixels(const KFVideoFrameYUV& frame, const FrameRegion& region, bool withY, ColourLevels& levels)
{
    for (int y = region.y0; y < region.y1; ++y)
        for (int x = region.x0; x < region.x1; ++x) {
            const YUVPixel pixel = YUVHelper::getYUVPixelFromFrame(&frame, x, y);
            if (!pixel.valid) return;
            Take(levels, YuvToRgb(pixel.Y, pixel.U, pixel.V, true, kKb, kKr), pixel.Y, withY);
        }
}

}  // namespace

void ColourLevels::merge(const ColourLevels& other)
{
    // Merging levels that hold no pixel changes nothing, since their starting values lose every
    // comparison.
    maxR = std::max(maxR, other.maxR);
    minR = std::min(minR, other.minR);
    maxG = std::max(maxG, other.maxG);
    minG = std::min(minG, other.minG);
    maxB = std::max(maxB, other.maxB);
    minB = std::min(minB, other.minB);
    maxY = std::max(maxY, other.maxY);
    minY = std::min(minY, other.minY);
}

std::vector<FrameRegion> FrameRegions(int width, int height)
{
    const int xs[] = {0, width / 2, width};
    // The last row and column take what the division leaves: a height of 5 cuts at 0, 1, 2, 3 and
    // 5. A height below 4 gives some empty regions, which ScanRegion returns from at once.
    const int ys[] = {0, height / 4, 2 * height / 4, 3 * height / 4, height};
    std::vector<FrameRegion> regions;
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 2; ++column)
            regions.push_back({xs[column], ys[row], xs[column + 1], ys[row + 1]});
    return regions;
}

void ScanRegion(const KFVideoFrameYUV& frame, const FrameRegion& region, bool withY, ColourLevels& levels)
{
    if (region.x0 >= region.x1 || region.y0 >= region.y1) return;
    const int subsampling = Subsampling(frame.pixelFormat);
    // The fast path below reads raw memory with no test per pixel, so the whole region must lie
    // inside the picture before it may run.
    const bool inside = region.x0 >= 0 && region.y0 >= 0 && region.x1 <= frame.width && region.y1 <= frame.height;
    if (!frame.valid || !frame.frame || subsampling == 0 || !inside) {
        ScanPixels(frame, region, withY, levels);  // reads up to the first pixel it cannot
        return;
    }
    // The planes read in place, a row at a time: the same samples the pixel
    // reader gives, without its per-pixel format test.
    const AVFrame& picture = *frame.frame;
    // The shifts turn a pixel's place into that of its shared chroma sample: in 4:2:0 the pixel
    // (5, 3) uses (2, 1), in 4:2:2 it uses (2, 3).
    const int shiftX = subsampling == 444 ? 0 : 1;
    const int shiftY = subsampling == 420 ? 1 : 0;
    // Gathered in a local copy and written back once. The regions' results lie side by side in an
    // array, and writing them for every pixel would make the threads fight over the same cache
    // lines.
    ColourLevels local = levels;
    for (int y = region.y0; y < region.y1; ++y) {
        // Rows are linesize bytes apart, which can be more than the width because of padding.
        const uint8_t* lumaRow = picture.data[0] + static_cast<std::ptrdiff_t>(y) * picture.linesize[0];
        const uint8_t* uRow = picture.data[1] + static_cast<std::ptrdiff_t>(y >> shiftY) * picture.linesize[1];
        const uint8_t* vRow = picture.data[2] + static_cast<std::ptrdiff_t>(y >> shiftY) * picture.linesize[2];
        for (int x = region.x0; x < region.x1; ++x) {
            const int luma = lumaRow[x];
            Take(local, YuvToRgbInline(luma, uRow[x >> shiftX], vRow[x >> shiftX], kKb, kKr), luma, withY);
        }
    }
    levels = local;
}

RegionScanner::~RegionScanner() = default;

void ThreadPerRegionScanner::add(std::unique_ptr<KFVideoFrameYUV> frame)
{
    if (!frame || !HasPicture(*frame)) return;
    const std::vector<FrameRegion> regions = FrameRegions(frame->width, frame->height);
    ColourLevels regionLevels[kRegionCount];
    std::vector<std::thread> workers;
    for (int i = 0; i < kRegionCount; ++i)
        workers.emplace_back(ScanRegion, std::cref(*frame), std::cref(regions[i]), m_withY, std::ref(regionLevels[i]));
    // The threads hold references to the frame, the regions and the results on this stack, so all
    // must be joined before the function returns. After that the merge needs no lock.
    for (std::thread& worker : workers) worker.join();
    for (const ColourLevels& levels : regionLevels) m_levels.merge(levels);
}

RegionWorkerPool::RegionWorkerPool(bool withY) : m_withY(withY)
{
    // Started in the body, when all the members that work() uses have been built.
    for (int i = 0; i < kRegionCount; ++i) m_workers.emplace_back(&RegionWorkerPool::work, this, i);
}

RegionWorkerPool::~RegionWorkerPool()
{
    {
        std::unique_lock lock(m_mutex);
        // Lets the running picture finish first, as workers read the frame without the lock. The
        // quit flag is then set under the mutex, so no worker can miss it between its test and its
        // wait.
        settle(lock);
        m_quit = true;
    }
    m_start.notify_all();
    for (std::thread& worker : m_workers) worker.join();
}

void RegionWorkerPool::work(int region)
{
    unsigned long seen = 0;
    std::unique_lock lock(m_mutex);
    for (;;) {
        // The generation number tells a new picture from one this worker has already scanned, so a
        // false wake-up or a quick second look does not scan it twice.
        m_start.wait(lock, [&] { return m_quit || m_generation != seen; });
        if (m_quit) return;
        seen = m_generation;
        // Frame and levels are used after the unlock. That holds because settle() does not touch
        // them until every region has counted down.
        const KFVideoFrameYUV& frame = *m_frame;
        const FrameRegion bounds = m_regions[region];
        ColourLevels& levels = m_regionLevels[region];
        lock.unlock();
        ScanRegion(frame, bounds, m_withY, levels);
        lock.lock();
        // The last region to finish wakes the thread in settle(). One notification is enough as
        // long as a single thread uses the pool.
        if (--m_pending == 0) m_done.notify_one();
    }
}

void RegionWorkerPool::settle(std::unique_lock<std::mutex>& lock)
{
    // The caller must hold the lock; the wait releases it meanwhile, so that the workers can count
    // down.
    m_done.wait(lock, [this] { return m_pending == 0; });
    // No frame means nothing new to merge, as before the first picture or on a second call in a
    // row.
    if (!m_frame) return;
    for (ColourLevels& levels : m_regionLevels) {
        m_levels.merge(levels);
        levels = ColourLevels();
    }
    m_frame.reset();
}

void RegionWorkerPool::add(std::unique_ptr<KFVideoFrameYUV> frame)
{
    if (!frame || !HasPicture(*frame)) return;
    {
        std::unique_lock lock(m_mutex);
        settle(lock);
        // The size must be read before the move on the next line, which leaves the pointer null.
        m_regions = FrameRegions(frame->width, frame->height);
        m_frame = std::move(frame);
        m_pending = kRegionCount;
        // Frame, regions and count are in place before the lock is released, so a worker that sees
        // the new number sees all of them.
        ++m_generation;
    }
    m_start.notify_all();
}

ColourLevels RegionWorkerPool::levels()
{
    std::unique_lock lock(m_mutex);
    // The totals are kept, so pictures added later go on widening the same levels.
    settle(lock);
    return m_levels;
}

}  // namespace qaprobe
