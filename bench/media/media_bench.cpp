// MD5 of a 2 GiB file against md5sum, and cart-chunk insertion into a 2 GiB
// WAV against cp, measured in one run; each side runs in its own process so
// its peak memory is its own.
//
//   media_bench [folder]     (default $TMPDIR or /var/tmp; needs ~8 GiB free)

#include "download/media/PlenkCartChunk.h"
#include "platform/crypto/Md5.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::int64_t kSize = 2ll << 30;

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
    const char* tmp = std::getenv("TMPDIR");
    std::string base = argc > 1 ? argv[1] : (tmp && *tmp ? tmp : "/var/tmp");
    std::string folder = base + "/media-bench-XXXXXX";
    if (!mkdtemp(folder.data())) return 1;
    std::string data = folder + "/data.bin", wav = folder + "/delivery.wav";

    Fill(data, "");
    Program({"md5sum", data});  // warm the page cache for both sides alike
    Run md5sum = Program({"md5sum", data});
    Run ours = InChild([&] {
        std::string hex;
        return plenk::platform::Md5HexOfFile(data, hex) ? 0 : 1;
    });
    std::printf(
        "md5 2 GiB: md5sum %.2f s (%ld KiB), Md5HexOfFile %.2f s (%ld KiB), speed ratio %.2f (target >= 0.95)\n",
        md5sum.seconds, md5sum.peakKiB, ours.seconds, ours.peakKiB, md5sum.seconds / ours.seconds);
    unlink(data.c_str());

    Fill(wav, WavHeader());
    Run cp = Program({"cp", wav, folder + "/copy.wav"});
    unlink((folder + "/copy.wav").c_str());
    std::string source = folder + "/x_source", target = folder + "/x_dest";
    Run cart = InChild([&] {
        if (rename(wav.c_str(), source.c_str()) != 0) return 1;
        return plenk::WriteWavCartChunk("Artist", "Title", "Composer", "Writer", wav, source, target) == 1 ? 0 : 1;
    });
    std::printf(
        "cart 2 GiB WAV: cp %.2f s (%ld KiB), WriteWavCartChunk %.2f s incl. fsync (%ld KiB), speed ratio %.2f "
        "(target >= 0.5)\n",
        cp.seconds, cp.peakKiB, cart.seconds, cart.peakKiB, cp.seconds / cart.seconds);
    unlink(wav.c_str());
    rmdir(folder.c_str());
    bool ok = md5sum.seconds / ours.seconds >= 0.95 && cp.seconds / cart.seconds >= 0.5 && ours.peakKiB < 65536 &&
              cart.peakKiB < 65536;
    std::printf("%s\n", ok ? "targets met" : "targets NOT met");
    return 0;
}
