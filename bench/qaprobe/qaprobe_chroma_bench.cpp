// Speed of the chroma measure on a 60 s 1080p H.264 file made with ffmpeg at
// run time, in frames per second (decoding included): eight threads started
// for every picture, against the pool of eight workers that scans a picture
// while the next one is decoded; and `ffmpeg -vf signalstats -f null -` on the
// same file for reference. Both measures must give the same levels.
//
//   qaprobe_chroma_bench [folder] [rounds]     (default $TMPDIR or /tmp, 3)

#include "bench/common/SideBySide.h"
#include "bench/qaprobe/BenchTools.h"
#include "qaprobe/ColourLevels.h"
#include "qaprobe/KFWrap.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

using plenk::bench::Seconds;
using qaprobe::bench::Run;

constexpr int kFrames = 1500;

// Every picture of the file through `scanner`; returns the merged levels.
qaprobe::ColourLevels Scan(const std::string& path, qaprobe::RegionScanner& scanner, int& frames)
{
    KFWrap reader(path);
    reader.discardAudio(true);
    reader.startBuffering();
    KFVideoStream* video = reader.getVideoStream();
    frames = 0;
    for (;;) {
        std::unique_ptr<KFVideoFrameYUV> frame(video->getNextYUVFrame());
        if (!frame->valid) break;
        scanner.add(std::move(frame));
        ++frames;
    }
    return scanner.levels();
}

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const std::filesystem::path folder =
        qaprobe::bench::BenchFolder(argc > 1 ? argv[1] : nullptr, "qaprobe-chroma-bench");
    const std::string media = (folder / "hd.mp4").string();
    qaprobe::bench::MakeHdClip(media);

    bool identical = true;
    int counted = 0;
    qaprobe::ColourLevels reference;
    auto perFrame = [&] {
        qaprobe::ThreadPerRegionScanner scanner(true);
        return Seconds([&] { reference = Scan(media, scanner, counted); });
    };
    auto pool = [&] {
        qaprobe::RegionWorkerPool scanner(true);
        qaprobe::ColourLevels levels;
        int frames = 0;
        const double seconds = Seconds([&] { levels = Scan(media, scanner, frames); });
        identical = identical && frames == kFrames && levels == reference;
        return seconds;
    };
    perFrame();  // the reference levels and a warm file cache
    const plenk::bench::SideBySide runs = plenk::bench::Alternate(rounds, pool, perFrame);
    double signalstats = 1e9;
    for (int i = 0; i < rounds; ++i)
        signalstats =
            std::min(signalstats,
                     Seconds([&] { Run("ffmpeg -nostdin -v error -i '" + media + "' -vf signalstats -f null -"); }));
    std::filesystem::remove_all(folder);

    const plenk::bench::Spread poolSpread = plenk::bench::SpreadOf(runs.ours);
    const plenk::bench::Spread threadSpread = plenk::bench::SpreadOf(runs.theirs);
    const plenk::bench::Spread ratio = plenk::bench::SpreadOf(plenk::bench::Ratios(runs));
    std::printf("threads per frame:     %.1f frames/s (median of %d)\n", kFrames / threadSpread.median, rounds);
    std::printf("worker pool:           %.1f frames/s (median of %d)\n", kFrames / poolSpread.median, rounds);
    std::printf("ffmpeg signalstats:    %.1f frames/s (best of %d)\n", kFrames / signalstats, rounds);
    std::printf("ratio pool / threads per frame: %s (target >= 1.5)\n",
                plenk::bench::SpreadText(ratio, runs.ours.size()).c_str());
    std::printf("ratio pool / signalstats:       %.2f\n", signalstats / poolSpread.median);
    std::printf("levels identical: %s (R %d..%d, G %d..%d, B %d..%d, Y %d..%d over %d pictures)\n",
                identical ? "yes" : "NO", reference.minR, reference.maxR, reference.minG, reference.maxG,
                reference.minB, reference.maxB, reference.minY, reference.maxY, counted);
    return identical && counted == kFrames ? 0 : 1;
}
