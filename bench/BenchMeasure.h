#pragma once
#include <chrono>
#include <functional>
#include <sys/resource.h>

// What every benchmark measures: the wall time of one run and this process's peak memory.
namespace plenk::bench {

inline double Seconds(const std::function<void()>& run)
{
    auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline long PeakRssMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

}  // namespace plenk::bench
