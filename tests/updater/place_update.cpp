// Places an update the way the updater does, in a process of its own, so a
// test can stop it from outside (strace's fault injection) at any rename.
// Usage: place_update <home> <update folder> <list file>
// The list file names one file of the update folder a line, in list order;
// each one's listed size is its size. Prints the log lines; exits 0 when
// every file was placed, 1 when not.
#include "updater/logic/UpdatePlacement.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

using namespace plenk;

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: place_update <home> <update folder> <list file>\n");
        return 2;
    }
    const std::string folder = argv[2];
    std::vector<UpdateFileEntry> files;
    std::ifstream list(argv[3]);
    for (std::string name; std::getline(list, name);) {
        std::error_code ec;
        const auto size = std::filesystem::file_size(folder + "/" + name, ec);
        files.push_back({ec ? 0 : static_cast<std::int64_t>(size), name});
    }
    // Unbuffered: a killed run still shows what it logged.
    UpdatePlacement placement(argv[1], folder, [](const std::string& line) {
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    });
    return placement.Place(files) ? 0 : 1;
}
