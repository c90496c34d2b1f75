#pragma once
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace plenk::test {

// The lines of the program's own sources (.cpp and .h below its code
// folders) for which `matches` holds, with their comments cut, each as
// "path:line: text"; `sources` counts the files read, so that a test can
// tell an empty finding from a scan that found no sources.
struct SourceScan {
    std::vector<std::string> found;
    int sources = 0;

    std::string Listing() const
    {
        std::string text;
        for (const std::string& line : found) text += line + "\n";
        return text;
    }
};

inline SourceScan ScanSources(const std::function<bool(const std::filesystem::path&)>& skipFile,
                              const std::function<bool(const std::string& code)>& matches)
{
    namespace fs = std::filesystem;
    const fs::path root = PLENK_SOURCE_DIR;
    SourceScan scan;
    for (const char* folder : {"core", "download", "upload", "updater", "diagnostic", "tools", "shell", "preferences",
                               "platform", "watermark", "qaprobe"}) {
        if (!fs::exists(root / folder)) continue;
        for (const auto& file : fs::recursive_directory_iterator(root / folder)) {
            const std::string extension = file.path().extension().string();
            if (!file.is_regular_file() || (extension != ".cpp" && extension != ".h")) continue;
            ++scan.sources;
            if (skipFile(file.path())) continue;
            std::ifstream in(file.path());
            std::string line;
            for (int number = 1; std::getline(in, line); ++number)
                if (matches(line.substr(0, line.find("//"))))
                    scan.found.push_back(file.path().string() + ":" + std::to_string(number) + ": " + line);
        }
    }
    return scan;
}

}  // namespace plenk::test
