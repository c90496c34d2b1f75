#pragma once
// Tool running shared by the qaprobe benchmarks.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace qaprobe::bench {

// Runs a command line; a failure ends the benchmark.
inline void Run(const std::string& command)
{
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "qaprobe bench: failed: %s\n", command.c_str());
        std::exit(1);
    }
}

// A fresh folder `name`-<pid> below `base` (the command line's folder), else
// $TMPDIR, else /tmp.
inline std::filesystem::path BenchFolder(const char* base, const std::string& name)
{
    if (!base || !*base) base = std::getenv("TMPDIR");
    const std::filesystem::path folder =
        std::filesystem::path(base && *base ? base : "/tmp") / (name + "-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    return folder;
}

// 60 s of 1080p25 H.264 (a moving test pattern) at `path`: 1500 pictures.
inline void MakeHdClip(const std::string& path)
{
    std::printf("making a 60 s 1080p25 H.264 file...\n");
    Run("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=25:duration=60 -pix_fmt yuv420p "
        "-c:v libx264 -preset veryfast '" +
        path + "'");
}

}  // namespace qaprobe::bench
