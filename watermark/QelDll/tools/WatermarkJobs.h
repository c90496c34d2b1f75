#pragma once
#include "watermark/QelDll/tools/PcmFile.h"

#include <cstdint>
#include <string>

namespace qel::tools {

// Where the PCM comes from: a WAV file, or headerless PCM of a given format.
struct InputSpec {
    std::string path;
    bool raw = false;
    PcmFormat rawFormat;
};

struct EmbedReport {
    std::uint64_t blocks = 0;        // whole blocks passed through the engine
    bool wholeMarkEmbedded = false;  // at least one complete coded sequence
};

// Embeds hexPayload (digitCount digits) into the input and writes the marked
// copy (WAV when the input is WAV). A partial last block is copied unchanged.
bool EmbedFile(const InputSpec& input, const std::string& outputPath, const std::string& hexPayload, int digitCount,
               EmbedReport& report, std::string& error);

struct DetectReport {
    bool found = false;
    std::string payload;   // hexadecimal digits when found
    double seconds = 0.0;  // audio read when the payload was decoded
    bool decodeTried = false;
};

// Reads the input block by block until a payload of digitCount digits is
// decoded or the audio ends. False only when the input cannot be read.
bool DetectFile(const InputSpec& input, int digitCount, DetectReport& report, std::string& error);

}  // namespace qel::tools
