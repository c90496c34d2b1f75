// Speed of the watermark engine on a 10-minute 44.1 kHz stereo WAV:
//   embedding (file to file, one core) against `sox in.wav out.wav sinc 1000-2500`,
//   detection of the marked file, a full scan of the unmarked file,
//   and one turbo decode attempt.
// Usage: qel_wm_bench [input.wav]   (without one, sox makes a music-like file)
#include "platform/process/Spawn.h"
#include "watermark/QelDll/engine/PayloadFormat.h"
#include "watermark/QelDll/engine/TurboCodec.h"
#include "watermark/QelDll/engine/WatermarkEngine.h"
#include "watermark/QelDll/tools/WatermarkJobs.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// Runs a program and returns its user + system CPU seconds (-1 on failure).
double RunTimed(const std::vector<std::string>& argv)
{
    const pid_t pid = plenk::platform::SpawnProcess(argv);
    if (pid < 0) return -1;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
}

double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string dir = "/tmp/qel_wm_bench." + std::to_string(getpid());
    RunTimed({"mkdir", "-p", dir});
    std::string input = argc > 1 ? argv[1] : dir + "/in.wav";
    if (argc < 2) {
        std::printf("making a 10-minute music-like test file with sox ...\n");
        if (RunTimed({"sox",  "-n",    "-r", "44100", "-c", "2",      "-b",   "16",    input,  "synth",
                      "0.25", "pluck", "C3", "pluck", "E3", "pluck",  "G3",   "synth", "0.25", "pluck",
                      "A3",   "pluck", "C4", "pluck", "E4", "repeat", "2399", "vol",   "0.5"}) < 0) {
            std::fprintf(stderr, "sox failed\n");
            return 1;
        }
    }
    const std::string marked = dir + "/marked.wav";
    const std::string filtered = dir + "/sox.wav";
    const std::string payload = "0123456789ABCDEF0123456789ABCDEF";
    qel::tools::InputSpec in;
    in.path = input;
    qel::tools::InputSpec markedSpec;
    markedSpec.path = marked;
    std::string error;

    // Embedding, file to file, on this one thread.
    qel::tools::EmbedReport embedReport;
    double cpu = CpuSeconds();
    auto wall = Clock::now();
    if (!qel::tools::EmbedFile(in, marked, payload, 32, embedReport, error)) {
        std::fprintf(stderr, "embed: %s\n", error.c_str());
        return 1;
    }
    const double embedWall = Seconds(wall);
    const double embedCpu = CpuSeconds() - cpu;
    const double audioSeconds = embedReport.blocks * 0.04;

    const double soxCpu = RunTimed({"sox", "--single-threaded", input, filtered, "sinc", "1000-2500"});

    qel::tools::DetectReport found;
    wall = Clock::now();
    qel::tools::DetectFile(markedSpec, 32, found, error);
    const double detectWall = Seconds(wall);
    qel::tools::DetectReport none;
    wall = Clock::now();
    qel::tools::DetectFile(in, 32, none, error);
    const double scanWall = Seconds(wall);

    // One decode attempt on noisy soft values.
    qel::WatermarkEngine engine(44100, 2);
    engine.PrepareEmbedding(payload.c_str(), 32);
    std::vector<double> soft(engine.codedSymbols().begin(), engine.codedSymbols().end());
    std::mt19937 random(1);
    std::normal_distribution<double> noise(0.0, 0.6);
    for (double& v : soft) v += noise(random);
    const int attempts = 20;
    wall = Clock::now();
    for (int i = 0; i < attempts; ++i) {
        qel::TurboCodec codec(qel::payload::InformationBits(32));
        codec.Decode(soft.data());
    }
    const double attemptMs = Seconds(wall) * 1000.0 / attempts;

    std::printf("audio: %.1f s (%s)\n", audioSeconds, input.c_str());
    std::printf("embed:  %.3f s wall, %.3f s cpu = %.0fx real time\n", embedWall, embedCpu, audioSeconds / embedCpu);
    if (soxCpu > 0)
        std::printf("sox sinc 1000-2500: %.3f s cpu = %.0fx real time; embed/sox speed ratio %.2f\n", soxCpu,
                    audioSeconds / soxCpu, soxCpu / embedCpu);
    std::printf("detect (marked, stops at the payload): %.3f s, found %s after %.2f s of audio = %.0fx real time\n",
                detectWall, found.found ? found.payload.c_str() : "nothing", found.seconds, found.seconds / detectWall);
    std::printf("scan (unmarked, whole file): %.3f s = %.0fx real time, %s\n", scanWall, audioSeconds / scanWall,
                none.found ? "FALSE DETECTION" : "no mark");
    std::printf("one decode attempt (32 digits): %.2f ms\n", attemptMs);
    RunTimed({"rm", "-rf", dir});
    return found.found && !none.found ? 0 : 1;
}
