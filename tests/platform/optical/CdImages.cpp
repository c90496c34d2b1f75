/*
 * Builds small CD images for the optical tests and reads their track tables back with an
 * independent tool. MakeCdImage lays the tracks end to end in one bin file and writes the matching
 * cue sheet, keeping the raw audio files for comparison. CdInfoTracks parses what cd-info prints
 * for such a cue, and both start their programs through RunTool.
 */
#include "tests/platform/optical/CdImages.h"

#include "platform/process/CommandOutput.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <sstream>

namespace plenk::test {

// A failing program marks the test as failed but does not stop it; the caller still gets the text.
std::string RunTool(const std::vector<std::string>& argv)
{
    const auto out = platform::RunCommandOutput(argv, std::chrono::minutes(5));
    EXPECT_EQ(out.status, 0) << argv[0] << ": " << out.text;
    return out.text;
}

CdImage MakeCdImage(const TempDir& dir, const std::string& name, const std::vector<int>& seconds, bool dataFirst)
{
    CdImage image{dir / (name + ".cue"), dir / (name + ".bin"), {}};
    std::string bin;
    std::ostringstream cue;
    cue << "FILE \"" << name << ".bin\" BINARY\n";
    int number = 1;
    // Turns a byte offset into minutes, seconds and frames, at 75 sectors a second. Offset 705600
    // is sector 300, written 00:04:00.
    auto index = [&](std::size_t offset) {
        const std::size_t sector = offset / 2352;
        char line[64];
        std::snprintf(line, sizeof line, "    INDEX 01 %02zu:%02zu:%02zu\n", sector / 75 / 60, sector / 75 % 60,
                      sector % 75);
        return std::string(line);
    };
    if (dataFirst) {
        cue << "  TRACK 01 MODE1/2352\n" << index(0);
        bin.assign(std::size_t(2352) * 300, '\0');
        // The data track takes a disc number but no trackPcm entry, so trackPcm[0] is then disc
        // track 2.
        ++number;
    }
    for (std::size_t i = 0; i < seconds.size(); ++i, ++number) {
        const std::string raw = dir / (name + "-" + std::to_string(i + 1) + ".raw");
        // The first tone's pitch rises by 110 Hz per track, so bytes from the wrong track cannot
        // compare equal.
        RunTool({"sox",
                 "-n",
                 "-r",
                 "44100",
                 "-c",
                 "2",
                 "-b",
                 "16",
                 "-e",
                 "signed",
                 "-t",
                 "raw",
                 raw,
                 "synth",
                 std::to_string(seconds[i]),
                 "sine",
                 std::to_string(300 + 110 * i),
                 "sine",
                 "1000",
                 "vol",
                 "0.4"});
        image.trackPcm.push_back(raw);
        char line[64];
        std::snprintf(line, sizeof line, "  TRACK %02d AUDIO\n", number);
        // The size before appending is this track's start, so the index must be written first.
        cue << line << index(bin.size());
        bin += ReadFile(raw);
    }
    WriteFile(image.bin, bin);
    WriteFile(image.cue, cue.str());
    return image;
}

std::vector<CdInfoTrack> CdInfoTracks(const std::string& cue)
{
    std::istringstream lines(
        RunTool({"cd-info", "--no-header", "--no-device-info", "--no-analyze", "--cue-file", cue}));
    std::vector<CdInfoTrack> tracks;
    std::string line;
    while (std::getline(lines, line)) {
        int number = 0, m = 0, s = 0, f = 0, lsn = 0;
        char type[16] = {};
        // Only lines with all six fields count as rows, which skips headings.
        if (std::sscanf(line.c_str(), " %d: %d:%d:%d %d %15s", &number, &m, &s, &f, &lsn, type) == 6)
            tracks.push_back({number, lsn, std::string(type) == "audio"});
    }
    return tracks;
}

}  // namespace plenk::test
