// Stands for the program that asks the media probe: has PROBE judge FILE as
// a KIND file within LIMIT_MS and prints the outcome, for tests that end the
// asker while a check runs.
#include "download/media/MediaStreamProbe.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc != 5) return 2;
    const plenk::MediaProbeResult result =
        plenk::ProbeMediaContent(argv[1], argv[3], argv[2], std::chrono::milliseconds(std::atoll(argv[4])));
    std::printf("%d %s\n", static_cast<int>(result.outcome), result.why.c_str());
    return 0;
}
