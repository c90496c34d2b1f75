#pragma once
#include "tests/support/TempDir.h"

#include <fstream>
#include <gtest/gtest.h>
#include <string>

namespace plenk::test {

// A progressive test picture with two different sine tones, made by ffmpeg.
inline std::string MakeVideoClip(const std::string& path, const std::string& size, double seconds,
                                 const std::string& videoCodec = "libx264")
{
    const std::string command = "ffmpeg -nostdin -y -f lavfi -i testsrc=size=" + size +
                                ":rate=25 -f lavfi -i 'aevalsrc=0.1*sin(2*PI*440*t)|0.1*sin(2*PI*660*t):s=48000' -t " +
                                std::to_string(seconds) + " -c:v " + videoCodec +
                                " -pix_fmt yuv420p -c:a aac -b:a 128k '" + path + "' >/dev/null 2>&1";
    int status = 0;
    RunCommand(command, &status);
    EXPECT_EQ(status, 0) << command;
    return path;
}

// What `mediainfo --Inform=<template>` prints for the file, without the line end.
inline std::string MediaInfoText(const std::string& path, const std::string& inform)
{
    int status = 0;
    std::string text = RunCommand("mediainfo '--Inform=" + inform + "' '" + path + "'", &status);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

// The shipped qatester.cfg with `overrides` first (the first entry of a key counts).
inline void WriteShippedConfig(const std::string& path, const std::string& overrides)
{
    std::ifstream shipped(PLENK_BINARY_DIR "/bin/qatester.cfg");
    ASSERT_TRUE(shipped);
    std::ofstream(path) << overrides << shipped.rdbuf();
}

// Every test of the quality library once over a short clip, loudness thresholds set.
inline const char kQuickProbeSettings[] =
    "QATesterSlateSeconds=0\nQATesterConsoleOutput=0\nLevelFrameChecks=50\nMonoFrameChecks=50\n"
    "PhaseFrameChecks=50\nLoudnessFrameChecks=50\nChromaFrameChecks=50\nFieldFrameChecks=50\n"
    "LoudnessMinThreshold=-40\nLoudnessMaxThreshold=-5\n";

}  // namespace plenk::test
