#pragma once
// Timing and tool running shared by the qaprobe benchmarks.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace qaprobe::bench {

inline double Seconds(const std::function<void()>& body)
{
    const auto start = std::chrono::steady_clock::now();
    body();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs a command line; a failure ends the benchmark.
inline void Run(const std::string& command)
{
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "qaprobe bench: failed: %s\n", command.c_str());
        std::exit(1);
    }
}

}  // namespace qaprobe::bench
