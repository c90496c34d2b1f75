// wm_attempts: detects a mark of 32 digits in WAV files as a WAV detection
// job does and prints a line per file: the decode attempts the detector made
// and the payload it found, or "none". For wm_robustness.sh's estimate of the
// false-payload rate: an attempt passes the CRC by chance with about 3 in
// 65,536, and a file may take several.
// Usage: wm_attempts FILE.wav ...
#include "watermark/QelDll/engine/WatermarkEngine.h"
#include "watermark/QelDll/library/RiffWaveReader.h"

#include <cstdio>
#include <vector>

namespace {

// The payload found in the file ("" when none); false when it cannot be read.
bool Detect(const char* path, int& attempts, std::string& payload)
{
    qel::RiffWaveReader reader;
    qel::WaveFormat format;
    qel::RiffChunk riff;
    qel::RiffChunk data;
    if (reader.OpenWave(path, format, riff) != 0 || reader.FindData(data, riff) != 0 || !format.Markable())
        return false;
    qel::WatermarkEngine engine(static_cast<int>(format.sampleRate), format.channels, format.bitsPerSample / 8);
    engine.PrepareDetection(32);
    std::vector<std::uint8_t> block(engine.BlockBytes());
    bool found = false;
    for (std::size_t got = 0; !found && data.size >= 2 * block.size();) {
        if (reader.ReadData(block.size(), block.data(), data, got) != 0) return false;
        engine.AppendBlock(block.data(), got);
        engine.DetectBlock();
        found = engine.detectState() == qel::WatermarkEngine::kFound;
    }
    if (!found) engine.FinishDetection();
    attempts = engine.decodeAttempts();
    payload = engine.detectState() == qel::WatermarkEngine::kFound ? engine.PayloadHex() : "";
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: wm_attempts FILE.wav ...\n");
        return 2;
    }
    int result = 0;
    for (int i = 1; i < argc; ++i) {
        int attempts = 0;
        std::string payload;
        if (!Detect(argv[i], attempts, payload)) {
            std::fprintf(stderr, "wm_attempts: cannot read %s\n", argv[i]);
            result = 2;
            continue;
        }
        std::printf("%d %s\n", attempts, payload.empty() ? "none" : payload.c_str());
    }
    return result;
}
