#include "WatermarkJobs.h"

#include "WatermarkEngine.h"

#include <memory>
#include <stdexcept>
#include <vector>

namespace qel::tools {

namespace {

bool OpenInput(const InputSpec& input, PcmReader& reader, std::string& error) {
    return input.raw ? reader.OpenRaw(input.path, input.rawFormat, error) : reader.OpenWav(input.path, error);
}

std::unique_ptr<WatermarkEngine> MakeEngine(const PcmFormat& format, std::string& error) {
    try {
        return std::make_unique<WatermarkEngine>(format.sampleRate, format.channels, format.bytesPerSample);
    } catch (const std::invalid_argument& e) {
        error = e.what();
        return nullptr;
    }
}

}  // namespace

bool EmbedFile(const InputSpec& input, const std::string& outputPath, const std::string& hexPayload, int digitCount,
               EmbedReport& report, std::string& error) {
    PcmReader reader;
    if (!OpenInput(input, reader, error))
        return false;
    std::unique_ptr<WatermarkEngine> engine = MakeEngine(reader.Format(), error);
    if (!engine)
        return false;
    if (!engine->PrepareEmbedding(hexPayload.c_str(), digitCount)) {
        error = "the payload needs an even number of digits, 2 to 256";
        return false;
    }
    PcmWriter writer;
    if (!writer.Open(outputPath, reader.Format(), reader.DataBytes(), !input.raw, error))
        return false;

    std::vector<std::uint8_t> block(engine->BlockBytes());
    for (;;) {
        const std::size_t got = reader.Read(block.data(), block.size());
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
        if (got < block.size())
            break;
    }
    report.wholeMarkEmbedded = engine->embedPassDone() != 0;
    return writer.Commit(error);
}

bool DetectFile(const InputSpec& input, int digitCount, DetectReport& report, std::string& error) {
    PcmReader reader;
    if (!OpenInput(input, reader, error))
        return false;
    std::unique_ptr<WatermarkEngine> engine = MakeEngine(reader.Format(), error);
    if (!engine)
        return false;
    if (!engine->PrepareDetection(digitCount)) {
        error = "the payload needs an even number of digits, 2 to 256";
        return false;
    }
    std::vector<std::uint8_t> block(engine->BlockBytes());
    std::uint64_t blocks = 0;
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
    report.seconds = blocks * 0.04;
    report.decodeTried = engine->decodeTried() != 0;
    return true;
}

}  // namespace qel::tools
