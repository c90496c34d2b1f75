// Speed of the watermark engine on a 10-minute 44.1 kHz stereo WAV:
//   whole `qel-wm` processes, rounds alternated, median CPU: a WAV job's fixed
//   start-up cost (a detect refused as too short), embedding against
//   `sox in.wav out.wav sinc 1000-6000`, and the scan of the unmarked file;
//   then, inside this process: detection of the marked file, MP3 embedding
//   against `mpg123 | lame -b 128`, the refusal of an MP3 of a 440 Hz tone as
//   long (no copy of it holds the mark) against that embedding, block codec 2
//   marking that MP3 in 4,096-byte pieces against the same pipeline, and one
//   turbo decode attempt. Work files go to $TMPDIR.
// Usage: qel_wm_bench [input.wav]   (without one, sox makes a music-like file)
#include "platform/process/ProgramFolder.h"
#include "platform/process/Spawn.h"
#include "watermark/QelDll/QelDll.h"
#include "watermark/QelDll/engine/PayloadFormat.h"
#include "watermark/QelDll/engine/TurboCodec.h"
#include "watermark/QelDll/engine/WatermarkEngine.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Marks the MP3 at `in` through block codec 2 in pieces of `piece` bytes
// into `out`; the status of its calls (0 when none failed).
int32_t MarkWithBlockCodecTwo(const std::string& in, const std::string& out, const std::string& payload,
                              std::size_t piece)
{
    std::FILE* source = std::fopen(in.c_str(), "rb");
    std::FILE* copy = std::fopen(out.c_str(), "wb");
    int32_t status = QEL_STATUS_OPEN_FAILED;
    if (source && copy) {
        fnQel_GetLastStatus(&status);
        fnQel_SetEncodedInformation(payload.c_str(), static_cast<int16_t>(payload.size()));
        fnQel_InitBlockCodec2(1, static_cast<int32_t>(piece));
        std::vector<uint8_t> bytes(piece);
        for (bool last = false; !last;) {
            const std::size_t got = std::fread(bytes.data(), 1, piece, source);
            last = got == 0;
            int32_t size = 0;
            uint8_t* marked = nullptr;
            fnQel_RunBlockEncode2(last ? 1 : 0, bytes.data(), static_cast<int32_t>(got), &size, &marked);
            if (size > 0) std::fwrite(marked, 1, static_cast<std::size_t>(size), copy);
        }
        fnQel_GetLastStatus(&status);
        fnQel_UninitBlockCodec2();
    }
    if (source) std::fclose(source);
    if (copy) std::fclose(copy);
    return status;
}

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// Runs a program and returns its user + system CPU seconds (-1 when it does
// not exit with `expectedExit`); its wall seconds in `wallSeconds`.
double RunTimed(const std::vector<std::string>& argv, int expectedExit = 0, double* wallSeconds = nullptr)
{
    const auto start = Clock::now();
    const pid_t pid = plenk::platform::SpawnProcess(argv);
    if (pid < 0) return -1;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != expectedExit) return -1;
    if (wallSeconds) *wallSeconds = Seconds(start);
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? -1 : values[values.size() / 2];
}

double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
}

// Whole seconds of audio of a WAV file, by soxi.
double AudioSeconds(const std::string& path)
{
    std::string command = "soxi -D '" + path + "'";
    std::FILE* pipe = popen(command.c_str(), "r");
    double seconds = 0;
    if (pipe) {
        if (std::fscanf(pipe, "%lf", &seconds) != 1) seconds = 0;
        pclose(pipe);
    }
    return seconds;
}

// Runs file jobs through the library's C interface and waits for each.
class Host {
public:
    Host() { fnQel_SetWindowsHandle(fnQel_RegisterMessageSink(&Host::Sink, this)); }
    ~Host() { fnQel_UnInit(); }

    bool Embed(const std::string& in, const std::string& out, int kind, const std::string& payload)
    {
        fnQel_SetEncodedInformation(payload.c_str(), static_cast<int16_t>(payload.size()));
        fnQel_InitFileCodec(1);
        fnQel_RunFileEncode(in.c_str(), out.c_str(), kind, 44100, 2);
        return Wait() == WM_WATERMARK_FINISHED;
    }
    // The status of the last job that ended in an error.
    int32_t errorStatus() const { return m_errorStatus; }
    std::string Detect(const std::string& in, int kind)
    {
        char text[QEL_TEXT_LIMIT] = "";
        fnQel_SetEncodedInformation(text, 32);
        fnQel_InitFileCodec(0);
        fnQel_RunFileDecode(in.c_str(), kind, 44100, 2);
        Wait();
        fnQel_GetEncodedInformation(text);
        return text;
    }

private:
    static void Sink(void* context, uint32_t message, uint32_t wParam, int32_t)
    {
        auto* self = static_cast<Host*>(context);
        if (message == WM_WATERMARK_PROGRESS) return;
        std::lock_guard<std::mutex> lock(self->m_mutex);
        self->m_end = message;
        if (message == WM_WATERMARK_ERROR) self->m_errorStatus = static_cast<int32_t>(wParam);
        self->m_changed.notify_all();
    }
    uint32_t Wait()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return m_end != 0; });
        const uint32_t end = m_end;
        m_end = 0;
        return end;
    }
    std::mutex m_mutex;
    std::condition_variable m_changed;
    uint32_t m_end = 0;
    int32_t m_errorStatus = 0;
};

}  // namespace

int main(int argc, char** argv)
{
    const char* tmp = std::getenv("TMPDIR");
    const std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/qel_wm_bench." + std::to_string(getpid());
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
    const double audioSeconds = AudioSeconds(input);

    // Whole processes, one core each, rounds alternated.
    const std::string tool = plenk::platform::ProgramFolder() + "/qel-wm";
    const std::string shortWav = dir + "/short.wav";
    RunTimed({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", shortWav, "synth", "1", "pinknoise"});
    std::vector<double> startCpu, startWall, toolEmbed, soxFilter, scan;
    for (int round = 0; round < 5; ++round) {
        double wallSeconds = 0;
        startCpu.push_back(RunTimed({tool, "detect", shortWav}, 2, &wallSeconds));  // refused: too short
        startWall.push_back(wallSeconds);
        if (round < 3) {
            toolEmbed.push_back(RunTimed({tool, "embed", "--payload", payload, input, marked}));
            soxFilter.push_back(RunTimed({"sox", "--single-threaded", input, filtered, "sinc", "1000-6000"}));
            scan.push_back(RunTimed({tool, "detect", input}, 1));
        }
    }
    std::printf("audio: %.1f s (%s)\n", audioSeconds, input.c_str());
    std::printf("WAV job start-up (qel-wm detect, refused as too short): %.1f ms cpu, %.1f ms wall (goal < 20 ms)\n",
                Median(startCpu) * 1000, Median(startWall) * 1000);
    std::printf(
        "qel-wm embed: %.3f s cpu = %.0fx real time | sox sinc 1000-6000: %.3f s cpu = %.0fx | embed/sox "
        "time %.2f\n",
        Median(toolEmbed), audioSeconds / Median(toolEmbed), Median(soxFilter), audioSeconds / Median(soxFilter),
        Median(toolEmbed) / Median(soxFilter));
    std::printf("qel-wm detect, unmarked (whole file): %.3f s cpu = %.0fx real time (goal >= 1000x)\n", Median(scan),
                audioSeconds / Median(scan));

    Host host;

    // Embedding through the library, file to file, on its one worker.
    double cpu = CpuSeconds();
    auto wall = Clock::now();
    if (!host.Embed(input, marked, QEL_KIND_WAV, payload)) {
        std::fprintf(stderr, "embed failed\n");
        return 1;
    }
    const double embedWall = Seconds(wall);
    const double embedCpu = CpuSeconds() - cpu;

    wall = Clock::now();
    const std::string found = host.Detect(marked, QEL_KIND_WAV);
    const double detectWall = Seconds(wall);
    wall = Clock::now();
    cpu = CpuSeconds();
    const std::string none = host.Detect(input, QEL_KIND_WAV);
    const double scanWall = Seconds(wall);
    const double scanCpu = CpuSeconds() - cpu;

    // MP3: the library's decode, mark and encode against mpg123 | lame.
    const std::string mp3 = dir + "/in.mp3";
    const std::string markedMp3 = dir + "/marked.mp3";
    RunTimed({"lame", "--quiet", "-b", "128", input, mp3});
    cpu = CpuSeconds();
    const bool mp3Embedded = host.Embed(mp3, markedMp3, QEL_KIND_MP3, payload);
    const double mp3Cpu = CpuSeconds() - cpu;
    const double pipelineCpu =
        RunTimed({"sh", "-c", "mpg123 -q -w - '" + mp3 + "' | lame --quiet -b 128 - '" + dir + "/pipeline.mp3'"});
    const std::string mp3Found = mp3Embedded ? host.Detect(markedMp3, QEL_KIND_MP3) : "";

    // Block codec 2 on the same MP3, in the pieces a streaming caller hands in.
    const std::string codecTwoMp3 = dir + "/codec2.mp3";
    cpu = CpuSeconds();
    const int32_t codecTwoStatus = MarkWithBlockCodecTwo(mp3, codecTwoMp3, payload, 4096);
    const double codecTwoCpu = CpuSeconds() - cpu;
    const std::string codecTwoFound = host.Detect(codecTwoMp3, QEL_KIND_MP3);

    // A source that cannot take the mark is refused after about one copy.
    const std::string tone = dir + "/tone.wav";
    const std::string toneMp3 = dir + "/tone.mp3";
    RunTimed({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", tone, "synth", std::to_string(audioSeconds), "sine",
              "440", "vol", "0.5"});
    RunTimed({"lame", "--quiet", "-b", "128", tone, toneMp3});
    cpu = CpuSeconds();
    const bool toneEmbedded = host.Embed(toneMp3, dir + "/marked-tone.mp3", QEL_KIND_MP3, payload);
    const double toneCpu = CpuSeconds() - cpu;
    const bool toneRefused = !toneEmbedded && host.errorStatus() == QEL_STATUS_VERIFY_FAILED;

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

    std::printf("library embed (in process): %.3f s wall, %.3f s cpu = %.0fx real time\n", embedWall, embedCpu,
                audioSeconds / embedCpu);
    std::printf("detect (marked, stops at the payload): %.3f s, found %s\n", detectWall,
                found.empty() ? "nothing" : found.c_str());
    std::printf(
        "library scan (in process, unmarked, whole file): %.3f s wall, %.3f s cpu = %.0fx real time on one core, %s\n",
        scanWall, scanCpu, audioSeconds / scanCpu, none.empty() ? "no mark" : "FALSE DETECTION");
    if (pipelineCpu > 0)
        std::printf("mp3 embed: %.3f s cpu; mpg123 | lame -b 128: %.3f s cpu; time ratio %.2f (%s)\n", mp3Cpu,
                    pipelineCpu, mp3Cpu / pipelineCpu, mp3Found == payload ? "mark read back" : "MARK NOT READ");
    if (pipelineCpu > 0)
        std::printf(
            "block codec 2 (4096-byte pieces): %.3f s cpu; against mpg123 | lame -b 128: time ratio %.2f "
            "(status 0x%x, %s)\n",
            codecTwoCpu, codecTwoCpu / pipelineCpu, static_cast<unsigned>(codecTwoStatus),
            codecTwoFound == payload ? "mark read back" : "MARK NOT READ");
    std::printf("mp3 refusal of a 440 Hz tone: %.3f s cpu; against the mp3 embed: time ratio %.2f (goal < 1.5, %s)\n",
                toneCpu, toneCpu / mp3Cpu, toneRefused ? "refused" : "NOT REFUSED AS UNMARKABLE");
    std::printf("one decode attempt (32 digits): %.2f ms\n", attemptMs);
    RunTimed({"rm", "-rf", dir});
    return found == payload && none.empty() && toneRefused ? 0 : 1;
}
