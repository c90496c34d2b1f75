/*
 * Produces audio files whose headers give a wrong length or none, by running sox, lame and ffmpeg
 * and then editing or joining the results. MakeVbrNoiseMp3 supplies the ordinary MP3 that two of
 * the other makers start from. A failing command is recorded as a test failure without stopping
 * the test, and the path is returned regardless.
 */
#include "tests/support/MisleadingAudio.h"

#include "tests/support/TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace plenk::test {
namespace {

void Run(const std::string& command)
{
    int status = -1;
    RunCommand(command + " 2>&1", &status);
    EXPECT_EQ(status, 0) << command;
}

std::string Seconds(double seconds) { return std::to_string(seconds); }

}  // namespace

std::string MakeVbrNoiseMp3(const std::string& path, double seconds, const std::string& noise)
{
    Run("sox -R -n -r 44100 -c 2 -b 16 -t wav - synth " + Seconds(seconds) + " " + noise +
        " vol 0.3 2>/dev/null | lame --quiet -V 2 - '" + path + "'");
    return path;
}

std::string MakeHalfCountMp3(const std::string& path, double seconds)
{
    MakeVbrNoiseMp3(path, seconds);
    std::string bytes = ReadFile(path);
    const auto xing = bytes.find("Xing");
    EXPECT_NE(xing, std::string::npos) << "lame -V 2 writes a Xing header";
    if (xing == std::string::npos) return path;
    // "Xing", 4 flag bytes, then the frame count, big-endian.
    std::uint32_t frames = 0;
    for (int i = 0; i < 4; ++i) frames = frames << 8 | static_cast<unsigned char>(bytes[xing + 8 + i]);
    // A count of 1000 (00 00 03 E8) becomes 500 (00 00 01 F4), while the audio frames stay as they
    // were.
    frames /= 2;
    for (int i = 3; i >= 0; --i, frames >>= 8) bytes[xing + 8 + i] = static_cast<char>(frames & 0xFF);
    WriteFile(path, bytes);
    return path;
}

std::string MakeJoinedVbrMp3(const std::string& path, double seconds)
{
    const std::string first = path + ".1.mp3", second = path + ".2.mp3";
    MakeVbrNoiseMp3(first, seconds, "pinknoise");
    MakeVbrNoiseMp3(second, seconds, "brownnoise");
    // The first part's header stays in front and counts its own frames alone: two parts of 10
    // seconds play for 20 but announce about 10.
    WriteFile(path, ReadFile(first) + ReadFile(second));
    std::filesystem::remove(first);
    std::filesystem::remove(second);
    return path;
}

std::string MakeStreamedWav(const std::string& path, double seconds)
{
    // The output must go through a pipe: ffmpeg cannot seek back there to fill in the WAV sizes
    // once the length is known.
    Run("ffmpeg -v error -f lavfi -i anoisesrc=d=" + Seconds(seconds) +
        ":c=pink:a=0.3:seed=7 -ac 2 -ar 44100 -f wav pipe: > '" + path + "'");
    return path;
}

}  // namespace plenk::test
