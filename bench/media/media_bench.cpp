// MD5 of a 2 GiB file against md5sum, and cart-chunk insertion into a 2 GiB
// WAV against plain cp and against `cp && sync` (our writer flushes its file
// before the delivery is replaced). The sides take turns over several rounds;
// each runs in its own process so its peak memory is its own.
//
//   media_bench [folder] [rounds] [MiB]  (default $TMPDIR or /var/tmp, 3, 2048; needs 4 x the size free)

#include "bench/common/SideBySide.h"
#include "download/media/PlenkCartChunk.h"
#include "platform/crypto/Md5.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <random>
#include <string>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

std::int64_t kSize = 2ll << 30;  // the third argument sets it in MiB

struct Run {
    double seconds;
    long peakKiB;
};

// Runs `body` in a child process; its exit code must be 0.
Run InChild(const std::function<int()>& body)
{
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) _exit(body());
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "media_bench: a measured step failed\n");
        std::exit(1);
    }
    return {seconds, usage.ru_maxrss};
}

Run Program(std::vector<std::string> argv)
{
    return InChild([&] {
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        execvp(args[0], args.data());
        return 127;
    });
}

void Fill(const std::string& path, const std::string& header)
{
    std::vector<char> block(1 << 20);
    std::mt19937_64 random(7);
    for (auto& b : block) b = static_cast<char>(random());
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (write(fd, header.data(), header.size()) != static_cast<ssize_t>(header.size())) std::exit(1);
    for (std::int64_t done = 0; done < kSize; done += static_cast<std::int64_t>(block.size())) {
        block[0] = static_cast<char>(done >> 20);  // no two blocks alike
        if (write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size())) std::exit(1);
    }
    close(fd);
}

std::string Le32(std::uint32_t v)
{
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(v >> (8 * i));
    return s;
}

std::string WavHeader()
{
    std::string fmt =
        std::string("\x01\x00\x02\x00", 4) + Le32(44100) + Le32(44100 * 4) + std::string("\x04\x00\x10\x00", 4);
    return "RIFF" + Le32(static_cast<std::uint32_t>(kSize + 36)) + "WAVE" + "fmt " + Le32(16) + fmt + "data" +
           Le32(static_cast<std::uint32_t>(kSize));
}

}  // namespace

int main(int argc, char** argv)
{
    using plenk::bench::Ratios;
    using plenk::bench::SpreadOf;
    using plenk::bench::SpreadText;
    const char* tmp = std::getenv("TMPDIR");
    std::string base = argc > 1 ? argv[1] : (tmp && *tmp ? tmp : "/var/tmp");
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    if (argc > 3) kSize = std::max(1ll, std::atoll(argv[3])) << 20;
    const std::string sizeText = std::to_string(kSize >> 20) + " MiB";
    std::string folder = base + "/media-bench-XXXXXX";
    if (!mkdtemp(folder.data())) return 1;
    std::string data = folder + "/data.bin", wav = folder + "/delivery.wav";

    Fill(data, "");
    Program({"md5sum", data});  // warm the page cache for both sides alike
    long md5sumPeak = 0, oursPeak = 0;
    auto md5 = plenk::bench::Alternate(
        rounds,
        [&] {
            Run run = InChild([&] {
                std::string hex;
                return plenk::platform::Md5HexOfFile(data, hex) ? 0 : 1;
            });
            oursPeak = std::max(oursPeak, run.peakKiB);
            return run.seconds;
        },
        [&] {
            Run run = Program({"md5sum", data});
            md5sumPeak = std::max(md5sumPeak, run.peakKiB);
            return run.seconds;
        });
    const auto md5Ratio = SpreadOf(Ratios(md5));
    std::printf(
        "md5 %s: md5sum %.2f s (%ld KiB), Md5HexOfFile %.2f s (%ld KiB) (medians)\n"
        "  speed ratio %s (target >= 0.95)\n",
        sizeText.c_str(), SpreadOf(md5.theirs).median, md5sumPeak, SpreadOf(md5.ours).median, oursPeak,
        SpreadText(md5Ratio, md5.ours.size()).c_str());
    unlink(data.c_str());

    // Each of our runs replaces the cart chunk of the file the last one wrote.
    Fill(wav, WavHeader());
    const std::string copy = folder + "/copy.wav", source = folder + "/x_source", target = folder + "/x_dest";
    long cartPeak = 0;
    // The call's own time (what the processing waits for; the old file is
    // dropped beside it), written by the child into a shared page, and the
    // whole process's, which also waits for that removal at its exit.
    auto* callSeconds =
        static_cast<double*>(mmap(nullptr, sizeof(double), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    std::vector<double> cartProcess;
    auto cart = [&] {
        Run run = InChild([&] {
            if (rename(wav.c_str(), source.c_str()) != 0) return 1;
            const auto start = std::chrono::steady_clock::now();
            const int written = plenk::WriteWavCartChunk("Artist", "Title", "Composer", "Writer", wav, source, target);
            *callSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            return written == 1 ? 0 : 1;
        });
        cartPeak = std::max(cartPeak, run.peakKiB);
        cartProcess.push_back(run.seconds);
        return *callSeconds;
    };
    auto copied = [&](const std::vector<std::string>& argv) {
        double seconds = Program(argv).seconds;
        unlink(copy.c_str());
        return seconds;
    };
    auto plain = plenk::bench::Alternate(rounds, cart, [&] { return copied({"cp", wav, copy}); });
    auto synced = plenk::bench::Alternate(rounds, cart, [&] {
        return copied({"sh", "-c", "cp \"$0\" \"$1\" && sync \"$1\"", wav, copy});
    });
    const auto plainRatio = SpreadOf(Ratios(plain)), syncedRatio = SpreadOf(Ratios(synced));
    std::printf(
        "cart %s WAV: WriteWavCartChunk %.2f s incl. fsync (%ld KiB), cp %.2f s, cp && sync %.2f s "
        "(medians)\n  speed ratio against cp %s (target >= 0.5)\n"
        "  speed ratio against cp && sync %s (target >= 0.95)\n",
        sizeText.c_str(), SpreadOf(plain.ours).median, cartPeak, SpreadOf(plain.theirs).median,
        SpreadOf(synced.theirs).median, SpreadText(plainRatio, plain.ours.size()).c_str(),
        SpreadText(syncedRatio, synced.ours.size()).c_str());
    std::printf("  whole process of our side, old file's removal included: median %.2f s\n",
                SpreadOf(cartProcess).median);
    plenk::bench::PrintFigure("cart chunk, " + sizeText + " WAV", "cp && sync FILE", plenk::bench::TimeRatios(synced),
                              1.05);
    unlink(wav.c_str());
    rmdir(folder.c_str());
    bool ok = md5Ratio.median >= 0.95 && plainRatio.median >= 0.5 && syncedRatio.median >= 0.95 && oursPeak < 65536 &&
              cartPeak < 65536;
    std::printf("%s\n", ok ? "targets met" : "targets NOT met");
    return 0;
}
