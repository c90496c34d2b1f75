#include "tests/qaprobe/MediaFixtures.h"

#include "qaprobe/KFWrap.h"
#include "tests/support/ServerProcess.h"

#include <chrono>
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <thread>

namespace plenk::test {

void Tool(const std::string& command)
{
    int status = 0;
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

OwnDisplay::OwnDisplay(const TempDir& dir)
{
    // Xvfb writes the number of the display it took on its own line.
    const std::string messages = dir / "xvfb.out";
    m_pid = SpawnTiedToTest({"Xvfb", "-displayfd", "2", "-screen", "0", "1600x1200x24", "-nolisten", "tcp"}, messages);
    for (int i = 0; i < 200 && m_pid > 0 && display.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        for (const std::string& line : Lines(messages))
            if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) display = ":" + line;
    }
}

OwnDisplay::~OwnDisplay()
{
    if (m_pid <= 0) return;
    kill(m_pid, SIGTERM);
    waitpid(m_pid, nullptr, 0);
}

}  // namespace plenk::test
