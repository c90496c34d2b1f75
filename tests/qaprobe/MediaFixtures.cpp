/*
 * Prepares test inputs by running command-line tools and writing files into the caller's TempDir,
 * and reads decoded audio or text back as vectors. Ffmpeg goes through Tool, whose assertion
 * returns from Tool alone, so the path is still returned after a failed command.
 */
#include "tests/qaprobe/MediaFixtures.h"

#include "qaprobe/KFWrap.h"
#include "tests/support/ServerProcess.h"

#include <fstream>
#include <gtest/gtest.h>

namespace plenk::test {

void Tool(const std::string& command)
{
    int status = 0;
    // stderr is folded into the output so that the assertion message shows the tool's own
    // diagnostics.
    const std::string output = RunCommand(command + " 2>&1", &status);
    ASSERT_EQ(status, 0) << command << "\n" << output;
}

std::string Ffmpeg(const TempDir& dir, const std::string& name, const std::string& arguments)
{
    const std::string path = dir / name;
    Tool("ffmpeg -nostdin -v error -y " + arguments + " '" + path + "'");
    return path;
}

std::string WriteConfig(const TempDir& dir, const std::string& lines)
{
    // The name is fixed, so a second call for the same directory replaces the first settings file.
    const std::string path = dir / "qatester.cfg";
    WriteFile(path, lines);
    return path;
}

std::vector<std::uint8_t> DecodeAllAudio(KFWrap& reader, int index)
{
    std::vector<std::uint8_t> all;
    KFAudioStream* stream = reader.getAudioStream(static_cast<unsigned short>(index));
    if (!stream) return all;
    for (;;) {
        KFAudioSample chunk = stream->getNextSample();
        // A chunk without samples marks the end of the stream.
        if (chunk.sampleCount == 0) break;
        all.insert(all.end(), chunk.data, chunk.data + size_t(chunk.sampleCount) * chunk.bytesPerSample);
        KFWrap::freeSample(chunk);
    }
    return all;
}

std::vector<std::string> Lines(const std::string& path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace plenk::test
