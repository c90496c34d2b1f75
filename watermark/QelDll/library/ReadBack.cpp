// The read-back of a marked copy: a fresh detection over the file, as the
// detect jobs run it, without messages.
#include "platform/codecs/MediaFileIo.h"
#include "platform/fs/FileIo.h"
#include "watermark/QelDll/library/JobSupport.h"
#include "watermark/QelDll/library/RiffWaveReader.h"

#include <cstdio>

namespace qel {

namespace {

// PrepareDetection must come before the pass. A mark that was read but carries another payload
// counts as not found, because SamePayload has the last word.
bool Finds(WatermarkEngine& engine, std::uint64_t total, const ReadBlock& read, const char* payload, int digitCount)
{
    // Constant for the whole pass, so a read-back cannot be stopped halfway through this flag.
    const std::atomic<std::int16_t> running{1};
    bool found = false;
    if (!engine.PrepareDetection(digitCount, true) || DetectPass(engine, total, read, nullptr, running, found) != 0)
        return false;
    return found && SamePayload(engine, payload, digitCount);
}

}  // namespace

bool WavReadsBack(const std::string& path, const char* payload, int digitCount)
{
    RiffWaveReader reader;
    WaveFormat format;
    RiffChunk riff;
    RiffChunk data;
    std::unique_ptr<WatermarkEngine> engine;
    // The order matters: OpenWave fills the riff that FindData searches and the format that
    // MakeEngine takes. Bits become bytes per sample, so 24 gives 3.
    if (reader.OpenWave(path.c_str(), format, riff) != 0 || reader.FindData(data, riff) != 0 ||
        MakeEngine(format.sampleRate, format.channels, format.bitsPerSample / 8, engine) != 0)
        return false;
    // The total is passed by value before the first read, since ReadData counts data.size down
    // through the captured reference.
    return Finds(
        *engine, data.size,
        [&](std::uint8_t* buffer, std::size_t size, std::size_t& got) {
            return reader.ReadData(size, buffer, data, got) == 0 ? 0 : QEL_STATUS_READ_FAILED;
        },
        payload, digitCount);
}

bool PcmReadsBack(const std::string& path, int sampleRate, int channels, const char* payload, int digitCount)
{
    std::FILE* file = plenk::platform::OpenFileStream(path, "rb");
    if (!file) return false;
    std::unique_ptr<WatermarkEngine> engine;
    // Headerless samples of 2 bytes, so the whole file size is the total. Both steps stay in one
    // expression so that the single fclose below serves success and failure.
    const bool found = MakeEngine(sampleRate, channels, 2, engine) == 0 &&
                       Finds(
                           *engine, plenk::codecs::FileSizeOf(file),
                           [file](std::uint8_t* buffer, std::size_t size, std::size_t& got) {
                               got = std::fread(buffer, 1, size, file);
                               // A short read is a failure, even at the end of the file.
                               return got == size ? 0 : QEL_STATUS_READ_FAILED;
                           },
                           payload, digitCount);
    std::fclose(file);
    return found;
}

}  // namespace qel
