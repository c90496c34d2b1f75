#include "bench/common/SideBySide.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace plenk::bench {

SideBySide Alternate(int rounds, const std::function<double()>& ours, const std::function<double()>& theirs)
{
    SideBySide runs;
    for (int round = 0; round < rounds; ++round) {
        if (round % 2 == 0) {
            runs.ours.push_back(ours());
            runs.theirs.push_back(theirs());
        } else {
            runs.theirs.push_back(theirs());
            runs.ours.push_back(ours());
        }
    }
    return runs;
}

Spread SpreadOf(std::vector<double> values)
{
    if (values.empty()) return {};
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return {values.front(), median, values.back()};
}

std::vector<double> Ratios(const SideBySide& runs)
{
    std::vector<double> ratios;
    for (std::size_t i = 0; i < runs.ours.size() && i < runs.theirs.size(); ++i)
        ratios.push_back(runs.ours[i] > 0 ? runs.theirs[i] / runs.ours[i] : 0);
    return ratios;
}

std::string SpreadText(const Spread& spread, std::size_t rounds)
{
    char text[128];
    std::snprintf(text, sizeof text, "min %.2f median %.2f max %.2f over %zu rounds", spread.min, spread.median,
                  spread.max, rounds);
    return text;
}

double Seconds(const std::function<void()>& run)
{
    auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

long PeakRssMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

}  // namespace plenk::bench
