#pragma once
#include <functional>
#include <string>
#include <vector>

namespace plenk::bench {

// Seconds per round of our side and of the tool it is compared with.
struct SideBySide {
    std::vector<double> ours;
    std::vector<double> theirs;
};

// Runs both sides `rounds` times, taking turns at going first so that neither
// always meets a warm or a cold machine. Each function runs one side once and
// returns its seconds.
SideBySide Alternate(int rounds, const std::function<double()>& ours, const std::function<double()>& theirs);

struct Spread {
    double min = 0;
    double median = 0;
    double max = 0;
};
Spread SpreadOf(std::vector<double> values);

// Speed ratio per round: their time over ours (above 1: we are faster).
std::vector<double> Ratios(const SideBySide& runs);

// Time ratio per round: our time over theirs (below 1: we are faster), the
// form the goals of the speed figures are given in.
std::vector<double> TimeRatios(const SideBySide& runs);
std::vector<double> TimeRatios(const std::vector<double>& ours, const std::vector<double>& theirs);

// One row of the figures table: the figure, its peer, the spread of our
// time over the peer's and whether the median meets `goal` (at most).
void PrintFigure(const std::string& figure, const std::string& peer, const std::vector<double>& timeRatios,
                 double goal);

// "min 0.95 median 1.00 max 1.04 over 5 rounds"
std::string SpreadText(const Spread& spread, std::size_t rounds);

// Seconds taken by `run`.
double Seconds(const std::function<void()>& run);

// CPU seconds (user + system) used so far by this process (all its threads),
// and by its children that have been waited for.
double CpuSeconds();
double ChildCpuSeconds();

// This process's peak resident memory so far.
long PeakRssMiB();

}  // namespace plenk::bench
