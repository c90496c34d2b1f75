/*
 * Runs one embed or detect job from file to file, synchronously, on the caller's thread. Both jobs
 * open the input and prepare an engine through the same helper, then feed it blocks of exactly the
 * engine's block size. Embedding writes each block back out and commits the copy at the end;
 * detection stops at the first payload found.
 */
#include "watermark/QelDll/tools/WatermarkJobs.h"

#include "watermark/QelDll/engine/WatermarkEngine.h"

#include <memory>
#include <stdexcept>
#include <vector>

namespace qel::tools {

namespace {

// Opens the input and makes an engine for its format, prepared by prepare;
// null with a message in error when any of it fails.
template <typename Prepare>
std::unique_ptr<WatermarkEngine> StartJob(const InputSpec& input, PcmReader& reader, Prepare&& prepare,
                                          std::string& error)
{
    const bool opened =
        input.raw ? reader.OpenRaw(input.path, input.rawFormat, error) : reader.OpenWav(input.path, error);
    if (!opened) return nullptr;
    const PcmFormat& format = reader.Format();
    std::unique_ptr<WatermarkEngine> engine;
    // The constructor reports a format it does not take by throwing; that becomes an ordinary
    // error message here, while other exceptions pass through.
    try {
        engine = std::make_unique<WatermarkEngine>(format.sampleRate, format.channels, format.bytesPerSample);
    } catch (const std::invalid_argument& e) {
        error = e.what();
        return nullptr;
    }
    if (!prepare(*engine)) {
        error = "the payload needs an even number of digits, 2 to 256";
        return nullptr;
    }
    return engine;
}

}  // namespace

bool EmbedFile(const InputSpec& input, const std::string& outputPath, const std::string& hexPayload, int digitCount,
               EmbedReport& report, std::string& error)
{
    PcmReader reader;
    const auto engine = StartJob(
        input, reader, [&](WatermarkEngine& e) { return e.PrepareEmbedding(hexPayload.c_str(), digitCount); }, error);
    if (!engine) return false;
    PcmWriter writer;
    if (!writer.Open(outputPath, reader.Format(), reader.DataBytes(), !input.raw, error)) return false;

    std::vector<std::uint8_t> block(engine->BlockBytes());
    for (;;) {
        const std::size_t got = reader.Read(block.data(), block.size());
        // Only a full block goes through the engine. An input that divides evenly ends with a read
        // of 0 bytes, whose empty write succeeds before the loop breaks.
        if (got == block.size()) {
            engine->LoadBlock(block.data(), got);
            engine->EmbedBlock();
            engine->StoreBlock(block.data(), got);
            ++report.blocks;
        }
        if (!writer.Write(block.data(), got)) {
            error = outputPath + ": write failed";
            return false;
        }
        if (got < block.size()) break;
    }
    // Audio too short for a whole mark is no failure here: the copy is still committed, and the
    // caller has to look at this flag.
    report.wholeMarkEmbedded = engine->embedPassDone() != 0;
    return writer.Commit(error);
}

bool DetectFile(const InputSpec& input, int digitCount, DetectReport& report, std::string& error)
{
    PcmReader reader;
    const auto engine = StartJob(
        input, reader, [&](WatermarkEngine& e) { return e.PrepareDetection(digitCount); }, error);
    if (!engine) return false;
    std::vector<std::uint8_t> block(engine->BlockBytes());
    std::uint64_t blocks = 0;
    // A partial last block ends the loop without reaching the engine.
    while (reader.Read(block.data(), block.size()) == block.size()) {
        engine->AppendBlock(block.data(), block.size());
        engine->DetectBlock();
        ++blocks;
        if (engine->detectState() == WatermarkEngine::kFound) {
            report.found = true;
            report.payload = engine->PayloadHex();
            break;
        }
    }
    // Each block counts as 0.04 seconds, so 250 blocks give 10 seconds. Without a find this covers
    // all the whole blocks read.
    report.seconds = blocks * 0.04;
    report.decodeTried = engine->decodeTried() != 0;
    return true;
}

}  // namespace qel::tools
