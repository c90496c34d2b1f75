// The watermark scanner's scan (copy into the temporary folder, detection
// through the library, one file after the other) against the qel-wm driver
// detecting the same files. Ten marked 3-minute WAVs; speed in multiples of
// real time and the ratio per round. The service look-up is left out: it is
// one small request per marked file.
#include "bench/common/SideBySide.h"
#include "tools/scanner/WatermarkScanList.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace plenk;
using namespace plenk::bench;
namespace fs = std::filesystem;

namespace {

constexpr int kFiles = 10;
constexpr double kSecondsPerFile = 180;

void Must(const std::string& command)
{
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::exit(1);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
    const std::string bin = fs::canonical("/proc/self/exe").parent_path().string();
    const fs::path folder = fs::temp_directory_path() / "plenk-scanner-bench";
    fs::remove_all(folder);
    fs::create_directories(folder / "tmp");
    std::vector<std::string> files;
    for (int i = 0; i < kFiles; ++i) {
        std::string plain = (folder / ("plain" + std::to_string(i) + ".wav")).string();
        std::string marked = (folder / ("marked" + std::to_string(i) + ".wav")).string();
        Must("sox -R -n -r 44100 -c 2 -b 16 '" + plain + "' synth 180 pinknoise vol 0.3");
        Must("'" + bin + "/qel-wm' embed --payload 1234567890123456789012345678901" + std::to_string(i) + " '" +
             plain + "' '" + marked + "' > /dev/null");
        fs::remove(plain);
        files.push_back(marked);
    }
    auto runs = Alternate(
        rounds,
        [&] {
            return Seconds([&] {
                WatermarkScanList list((folder / "tmp").string());
                list.AddFiles(files);
                QelDllDetector detector;
                ScanRows(list.Rows(), detector, [](const std::string&, std::string&) { return false; }, {}, {});
                for (int row = list.Count() - 1; row >= 0; --row) list.Remove(row);
            });
        },
        [&] {
            return Seconds([&] {
                for (const auto& file : files) Must("'" + bin + "/qel-wm' detect '" + file + "' > /dev/null");
            });
        });
    Spread ours = SpreadOf(runs.ours), theirs = SpreadOf(runs.theirs);
    double audio = kFiles * kSecondsPerFile;
    std::printf("scanner: %.0fx real time (median %.2f s for %d x 3 min)\n", audio / ours.median, ours.median, kFiles);
    std::printf("qel-wm detect: %.0fx real time (median %.2f s)\n", audio / theirs.median, theirs.median);
    std::printf("ratio (qel-wm time / scanner time, goal >= 0.9): %s\n",
                SpreadText(SpreadOf(Ratios(runs)), runs.ours.size()).c_str());
    fs::remove_all(folder);
    return 0;
}
