/*
 * Makes audio files in a test's folder and returns their paths. The MP3 and WMA makers first have
 * MakeWav write a two-second source, which stays beside the result, and then encode it. The sparse
 * WAV runs no tool: its header is put together byte by byte.
 */
#include "tests/tools/burn/BurnTestSources.h"

#include "tests/platform/optical/CdImages.h"

#include <filesystem>

namespace plenk::test {

std::string MakeWav(const TempDir& dir, const std::string& relativePath, double seconds, int rate, int channels)
{
    const std::string path = dir / relativePath;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    RunTool({"sox", "-n", "-r", std::to_string(rate), "-c", std::to_string(channels), "-b", "16", path, "synth",
             std::to_string(seconds), "sine", "440", "vol", "0.5"});
    return path;
}

std::string MakeSparseWav(const TempDir& dir, const std::string& name, std::uint32_t dataBytes)
{
    const auto le = [](std::string& out, std::uint32_t value, int bytes) {
        // Lowest byte first, as RIFF wants: 44100 (0xAC44) in four bytes becomes 44 AC 00 00.
        for (int i = 0; i < bytes; ++i) out.push_back(char((value >> (8 * i)) & 0xff));
    };
    std::string header = "RIFF";
    // The RIFF size leaves out its own first 8 bytes, so the 44-byte header counts as 36.
    le(header, 36 + dataBytes, 4);
    header += "WAVEfmt ";
    le(header, 16, 4);
    le(header, 1, 2);  // PCM
    le(header, 2, 2);
    le(header, 44100, 4);
    le(header, 44100 * 4, 4);
    le(header, 4, 2);
    le(header, 16, 2);
    header += "data";
    le(header, dataBytes, 4);
    const std::string path = dir / name;
    WriteFile(path, header);
    // Growing the file adds zero bytes, so the samples are silence.
    std::filesystem::resize_file(path, header.size() + dataBytes);
    return path;
}

std::string MakeMp3(const TempDir& dir, const std::string& name, const std::string& title, const std::string& artist)
{
    const std::string wav = MakeWav(dir, name + ".src.wav", 2);
    const std::string mp3 = dir / (name + ".mp3");
    RunTool({"lame", "--quiet", "-b", "128", wav, mp3});
    // With both texts empty eyeD3 is not run, which leaves the file as lame wrote it.
    if (!title.empty() || !artist.empty()) RunTool({"eyeD3", "-Q", "-t", title, "-a", artist, mp3});
    return mp3;
}

std::string MakeWma(const TempDir& dir, const std::string& name, const std::string& title, const std::string& artist)
{
    const std::string wav = MakeWav(dir, name + ".src.wav", 2);
    const std::string wma = dir / (name + ".wma");
    std::vector<std::string> argv{"ffmpeg", "-v", "error", "-y", "-i", wav, "-c:a", "wmav2", "-b:a", "128k"};
    if (!title.empty()) argv.insert(argv.end(), {"-metadata", "title=" + title});
    if (!artist.empty()) argv.insert(argv.end(), {"-metadata", "artist=" + artist});
    argv.push_back(wma);
    RunTool(argv);
    return wma;
}

}  // namespace plenk::test
