// Decoding speed of the qaprobe reader against ffmpeg itself, on a 60 s
// 1080p H.264 file made with ffmpeg at run time: the reader's planar YUV and
// BGR pictures against `ffmpeg -i file -f null -`. Prints each ratio
// (ffmpeg's time / the reader's; 1.0 is as fast as ffmpeg).
//
//   qaprobe_bench [folder]     (default $TMPDIR or /tmp)

#include "qaprobe/KFWrap.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

double Seconds(const std::function<void()>& body)
{
    const auto start = std::chrono::steady_clock::now();
    body();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void Run(const std::string& command)
{
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "qaprobe_bench: failed: %s\n", command.c_str());
        std::exit(1);
    }
}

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
    const char* base = argc > 1 ? argv[1] : std::getenv("TMPDIR");
    const std::filesystem::path folder =
        std::filesystem::path(base && *base ? base : "/tmp") / ("qaprobe-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::string media = (folder / "hd.mp4").string();
    std::printf("making a 60 s 1080p25 H.264 file...\n");
    Run("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=25:duration=60 -pix_fmt yuv420p "
        "-c:v libx264 -preset veryfast '" +
        media + "'");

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
