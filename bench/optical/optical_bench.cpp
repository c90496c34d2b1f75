// Preparing a 74-minute burn (MP3 and WMA sources to CD audio) against
// `ffmpeg -f s16le -ar 44100 -ac 2` on the same files, and ripping a
// 74-minute image track against cd-paranoia; ratios (their time over ours)
// measured in one run.
//
//   optical_bench [folder]   (default $TMPDIR or /var/tmp; needs ~3 GiB free)

#include "bench/common/SideBySide.h"
#include "platform/process/CommandOutput.h"
#include "platform/process/ProgramFolder.h"
#include "tools/optical/CdAudioConverter.h"
#include "tools/optical/StarBurnClient.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// 4440 seconds. As 16-bit stereo at 44100 Hz that is 4440 * 176400 = 783,216,000 bytes, the size
// of the samples in the WAV and in disc.bin.
constexpr int kSeconds = 74 * 60;

// Waits up to an hour for the command. A non-zero status ends the whole benchmark, so no ratio is
// printed from a step that failed.
void Run(const std::vector<std::string>& argv)
{
    const auto out = plenk::platform::RunCommandOutput(argv, std::chrono::hours(1));
    if (out.status != 0) {
        std::fprintf(stderr, "optical_bench: %s failed\n", argv[0].c_str());
        std::exit(1);
    }
}

class NoMessages final : public plenk::DriveMessages {
public:
    // Prints and returns at once, so no message waits for a user in the middle of a timed rip; the
    // caller gets false every time.
    bool Show(const std::string& text, int, int) override
    {
        std::fprintf(stderr, "optical_bench: %s\n", text.c_str());
        return false;
    }
};

}  // namespace

int main(int argc, char** argv)
{
    using namespace plenk;
    const char* tmpdir = std::getenv("TMPDIR");
    std::string folder = (argc > 1 ? argv[1] : tmpdir ? tmpdir : "/var/tmp");
    // The process id keeps two runs in the same base folder apart, and the removal at the end
    // touches this run's files alone.
    folder += "/optical_bench." + std::to_string(::getpid());
    Run({"mkdir", "-p", folder});
    const std::string wav = folder + "/long.wav", mp3 = folder + "/long.mp3", wma = folder + "/long.wma";
    std::printf("making %d s of MP3 and WMA sources...\n", kSeconds);
    // One sine per channel, 440 Hz and 1000 Hz. The WAV is the source of both encoded files and,
    // later, of the disc image.
    Run({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", std::to_string(kSeconds), "sine", "440",
         "sine", "1000", "vol", "0.4"});
    Run({"lame", "--quiet", "-b", "192", wav, mp3});
    Run({"ffmpeg", "-v", "error", "-y", "-i", wav, "-c:a", "wmav2", "-b:a", "192k", wma});

    const std::string libraryFolder = platform::ProgramFolder();
    AudioLibrary library(libraryFolder);
    if (!library.Loaded()) {
        std::fprintf(stderr, "optical_bench: libQelAudioLib.so not beside the program\n");
        return 1;
    }
    CdAudioConverter converter(library);
    const std::atomic<bool> never{false};
    for (const std::string& source : {mp3, wma}) {
        // The unlink is inside the timed step, so our time includes dropping the PCM file;
        // ffmpeg's output is removed after its clock stops.
        const double ours = bench::Seconds([&] {
            std::string pcm, error;
            if (!converter.Convert(source, folder, never, pcm, error)) std::fprintf(stderr, "%s\n", error.c_str());
            ::unlink(pcm.c_str());
        });
        const double theirs = bench::Seconds([&] {
            Run({"ffmpeg", "-v", "error", "-y", "-i", source, "-f", "s16le", "-ar", "44100", "-ac", "2",
                 folder + "/ref.raw"});
        });
        ::unlink((folder + "/ref.raw").c_str());
        // Above 1 means ours is faster: 20 s against ffmpeg's 30 s prints 1.50.
        std::printf("burn preparation %s: ours %.2f s, ffmpeg %.2f s, ratio %.2f\n",
                    source.substr(source.size() - 3).c_str(), ours, theirs, theirs / ours);
    }

    // The rip: one 74-minute audio track in a cue/bin.
    Run({"sox", wav, "-t", "raw", "-e", "signed", folder + "/disc.bin"});
    // The unnamed stream closes at the end of this statement, so the sheet is fully written before
    // either ripper opens it. It names disc.bin without a folder, so the two files must stay side
    // by side.
    std::ofstream(folder + "/disc.cue") << "FILE \"disc.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n";
    ::setenv("PLENK_CD_IMAGES", (folder + "/disc.cue").c_str(), 1);
    NoMessages messages;
    StarBurnClient client(messages, {folder, libraryFolder});
    if (!client.ListDrives()) return 1;
    const double ours = bench::Seconds([&] { client.RipTrack(0, folder + "/ours.wav", 0); });
    // Reads the same cue sheet as its device. This time includes starting the program, while our
    // rip runs inside this process.
    const double theirs = bench::Seconds([&] {
        Run({"cd-paranoia", "-d", folder + "/disc.cue", "-w", "1", folder + "/theirs.wav"});
    });
    std::printf("rip of %d s: ours %.2f s, cd-paranoia %.2f s, ratio %.2f\n", kSeconds, ours, theirs, theirs / ours);
    Run({"rm", "-rf", folder});
    return 0;
}
