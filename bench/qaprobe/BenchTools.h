#pragma once
// Tool running shared by the qaprobe benchmarks.
#include <cstdio>
#include <cstdlib>
#include <string>

namespace qaprobe::bench {

// Runs a command line; a failure ends the benchmark.
inline void Run(const std::string& command)
{
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "qaprobe bench: failed: %s\n", command.c_str());
        std::exit(1);
    }
}

}  // namespace qaprobe::bench
