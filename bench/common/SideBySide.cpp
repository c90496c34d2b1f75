/*
 * Times two sides in alternating order and turns the paired seconds into ratios, a spread and a
 * printed verdict. Alternate fills two vectors in which equal indexes belong to the same round;
 * the ratio functions rely on that pairing, and SpreadOf reduces their result for PrintFigure. The
 * clock and usage readers stand apart and keep no state.
 */
#include "bench/common/SideBySide.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sys/resource.h>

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

// Takes a copy because sorting would destroy the caller's round order, which the ratios pair by.
Spread SpreadOf(std::vector<double> values)
{
    if (values.empty()) return {};
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    // For 1, 2, 4, 10 the middle pair gives (2 + 4) / 2 = 3.
    const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return {values.front(), median, values.back()};
}

std::vector<double> Ratios(const SideBySide& runs)
{
    std::vector<double> ratios;
    // Stops at the shorter side; 2 s against their 3 s gives 1.5, and a zero time gives 0 instead
    // of a division by zero.
    for (std::size_t i = 0; i < runs.ours.size() && i < runs.theirs.size(); ++i)
        ratios.push_back(runs.ours[i] > 0 ? runs.theirs[i] / runs.ours[i] : 0);
    return ratios;
}

std::vector<double> TimeRatios(const std::vector<double>& ours, const std::vector<double>& theirs)
{
    std::vector<double> ratios;
    for (std::size_t i = 0; i < ours.size() && i < theirs.size(); ++i)
        ratios.push_back(theirs[i] > 0 ? ours[i] / theirs[i] : 0);
    return ratios;
}

std::vector<double> TimeRatios(const SideBySide& runs) { return TimeRatios(runs.ours, runs.theirs); }

void PrintFigure(const std::string& figure, const std::string& peer, const std::vector<double>& timeRatios, double goal)
{
    const Spread spread = SpreadOf(timeRatios);
    std::printf("FIGURE %-34s vs %-28s ours/peer %s | goal <= %.2f: %s\n", figure.c_str(), peer.c_str(),
                SpreadText(spread, timeRatios.size()).c_str(), goal, spread.median <= goal ? "held" : "NOT held");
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

namespace {
double CpuOf(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    // Microseconds are scaled to seconds before user and system time are added.
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
}
}  // namespace

double CpuSeconds() { return CpuOf(RUSAGE_SELF); }
double ChildCpuSeconds() { return CpuOf(RUSAGE_CHILDREN); }

long PeakRssMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Linux reports ru_maxrss in KiB; the integer division rounds down to whole MiB.
    return usage.ru_maxrss / 1024;
}

}  // namespace plenk::bench
