// qel-wm: embeds a hexadecimal payload into 16/24-bit PCM audio, or detects it.
//
//   qel-wm embed  [format] --payload HEX INPUT OUTPUT
//   qel-wm detect [format] [--digits N] INPUT
//
// format: WAV by default; "--raw --rate N --channels N --bits 16|24" for
// headerless little-endian PCM. detect prints the payload and exits 0, prints
// "no mark" and exits 1, or exits 2 on an error.
#include "watermark/QelDll/tools/WatermarkJobs.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

int Usage()
{
    std::fprintf(stderr,
                 "usage: qel-wm embed [--raw --rate N --channels N --bits 16|24] --payload HEX INPUT OUTPUT\n"
                 "       qel-wm detect [--raw --rate N --channels N --bits 16|24] [--digits N] INPUT\n");
    return 2;
}

bool ParseInt(const char* text, int& value)
{
    char* end = nullptr;
    const long parsed = std::strtol(text, &end, 10);
    if (!end || *end != '\0' || parsed <= 0 || parsed > 1000000) return false;
    value = static_cast<int>(parsed);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) return Usage();
    const std::string command = argv[1];
    qel::tools::InputSpec input;
    std::string payload;
    int digits = 32;
    bool digitsGiven = false;
    std::vector<std::string> files;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        int bits = 0;
        if (arg == "--raw") {
            input.raw = true;
        } else if (arg == "--rate" && hasValue) {
            if (!ParseInt(argv[++i], input.rawFormat.sampleRate)) return Usage();
        } else if (arg == "--channels" && hasValue) {
            if (!ParseInt(argv[++i], input.rawFormat.channels)) return Usage();
        } else if (arg == "--bits" && hasValue) {
            if (!ParseInt(argv[++i], bits) || (bits != 16 && bits != 24)) return Usage();
            input.rawFormat.bytesPerSample = bits / 8;
        } else if (arg == "--payload" && hasValue) {
            payload = argv[++i];
        } else if (arg == "--digits" && hasValue) {
            if (!ParseInt(argv[++i], digits)) return Usage();
            digitsGiven = true;
        } else if (!arg.empty() && arg[0] == '-') {
            return Usage();
        } else {
            files.push_back(arg);
        }
    }

    std::string error;
    if (command == "embed") {
        if (files.size() != 2 || payload.empty()) return Usage();
        if (!digitsGiven) digits = static_cast<int>(payload.size());
        input.path = files[0];
        qel::tools::EmbedReport report;
        if (!qel::tools::EmbedFile(input, files[1], payload, digits, report, error)) {
            std::fprintf(stderr, "qel-wm: %s\n", error.c_str());
            return 2;
        }
        std::printf("embedded %llu blocks%s\n", static_cast<unsigned long long>(report.blocks),
                    report.wholeMarkEmbedded ? "" : " (too short for one whole mark)");
        return 0;
    }
    if (command == "detect") {
        if (files.size() != 1) return Usage();
        input.path = files[0];
        qel::tools::DetectReport report;
        if (!qel::tools::DetectFile(input, digits, report, error)) {
            std::fprintf(stderr, "qel-wm: %s\n", error.c_str());
            return 2;
        }
        if (!report.found) {
            std::printf("no mark\n");
            return 1;
        }
        std::printf("%s\n", report.payload.c_str());
        return 0;
    }
    return Usage();
}
