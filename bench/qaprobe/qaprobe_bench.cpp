// Decoding speed of the qaprobe reader against ffmpeg itself, on a 60 s
// 1080p H.264 file made with ffmpeg at run time: the reader's planar YUV and
// BGR pictures against `ffmpeg -i file -f null -`. Prints each ratio
// (ffmpeg's time / the reader's; 1.0 is as fast as ffmpeg).
//
//   qaprobe_bench [folder]     (default $TMPDIR or /tmp)

#include "bench/common/SideBySide.h"
#include "bench/qaprobe/BenchTools.h"
#include "qaprobe/KFWrap.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace {

using plenk::bench::Seconds;
using qaprobe::bench::Run;

// Decodes every picture; returns how many there were.
int DecodeAll(const std::string& path, bool bgr)
{
    KFWrap reader(path);
    reader.discardAudio(true);
    reader.startBuffering();
    KFVideoStream* video = reader.getVideoStream();
    int frames = 0;
    for (;;) {
        bool valid;
        if (bgr) {
            std::unique_ptr<KFVideoFrameRGB> frame(video->getNextRGBFrame());
            valid = frame->valid;
        } else {
            std::unique_ptr<KFVideoFrameYUV> frame(video->getNextYUVFrame());
            valid = frame->valid;
        }
        if (!valid) break;
        ++frames;
    }
    return frames;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::filesystem::path folder = qaprobe::bench::BenchFolder(argc > 1 ? argv[1] : nullptr, "qaprobe-bench");
    const std::string media = (folder / "hd.mp4").string();
    qaprobe::bench::MakeHdClip(media);

    const double ffmpeg = Seconds([&] { Run("ffmpeg -nostdin -v error -i '" + media + "' -f null -"); });
    int yuvFrames = 0;
    int bgrFrames = 0;
    const double yuv = Seconds([&] { yuvFrames = DecodeAll(media, false); });
    const double bgr = Seconds([&] { bgrFrames = DecodeAll(media, true); });
    std::filesystem::remove_all(folder);

    std::printf("ffmpeg -f null:        %.2f s\n", ffmpeg);
    std::printf("KFWrap planar YUV:     %.2f s (%d pictures, 0.5 s of it the start of buffering)\n", yuv, yuvFrames);
    std::printf("KFWrap BGR24:          %.2f s (%d pictures)\n", bgr, bgrFrames);
    std::printf("ratio YUV (ffmpeg / reader): %.2f (target >= 0.8)\n", ffmpeg / yuv);
    std::printf("ratio BGR (ffmpeg / reader): %.2f\n", ffmpeg / bgr);
    return yuvFrames == 1500 && bgrFrames == 1500 ? 0 : 1;
}
