// The audio checks of qaprobe on a 10-minute 48 kHz stereo file made with
// ffmpeg at run time (pink noise, the second channel a delayed, quieter copy
// of the first): the loudness check against `ffmpeg -af ebur128` (time and
// LU), and the phase search against its plain form (time, same offsets),
// also on two independent noises, where no offset stands out. Prints ratios
// (the other's time / ours; above 1 is faster), over alternating rounds.
// Last, the phase check on 60 s of the programme in PCM packets of 1,024 and
// of 480,000 samples: the reader's bounded chunks keep the two close.
//
//   qaprobe_audio_bench [folder]     (default $TMPDIR or /tmp)

#include "bench/common/SideBySide.h"
#include "bench/qaprobe/BenchTools.h"
#include "qaprobe/KFWrap.h"
#include "qaprobe/PhaseSearch.h"
#include "qaprobe/QATester.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using plenk::bench::Alternate;
using plenk::bench::Ratios;
using plenk::bench::Seconds;
using plenk::bench::SpreadOf;
using plenk::bench::SpreadText;
using qaprobe::bench::Run;

constexpr int kRounds = 3;

// The last integrated loudness ffmpeg's ebur128 filter wrote to `values`.
double Integrated(const std::string& values)
{
    std::ifstream in(values);
    double last = 0;
    for (std::string line; std::getline(in, line);)
        if (line.rfind("lavfi.r128.I=", 0) == 0) last = std::stod(line.substr(13));
    return last;
}

struct Block {
    KFAudioSample a;
    KFAudioSample b;
};

// The first `limit` blocks of channels 0 and 1 of stream 0.
std::vector<Block> ReadBlocks(const std::string& media, size_t limit)
{
    KFWrap reader(media);
    reader.discardVideo(true);
    reader.startBuffering();
    KFAudioStream* stream = reader.getAudioStream(0);
    std::vector<Block> blocks;
    while (blocks.size() < limit) {
        const KFAudioSample chunk = stream->getNextSample();
        if (chunk.sampleCount == 0) break;
        blocks.push_back({stream->getSampleChannel(chunk, 0), stream->getSampleChannel(chunk, 1)});
        KFWrap::freeSample(chunk);
    }
    reader.stopBuffering();
    return blocks;
}

// Times both searches over the blocks; false when an offset differs.
bool ComparePhase(const char* what, const std::vector<Block>& blocks)
{
    std::vector<int> fast, plain;
    const auto runs = Alternate(
        kRounds,
        [&] {
            fast.clear();
            return Seconds([&] {
                for (const Block& block : blocks) fast.push_back(qaprobe::BestPhaseOffset(block.a, block.b));
            });
        },
        [&] {
            plain.clear();
            return Seconds([&] {
                for (const Block& block : blocks) plain.push_back(qaprobe::PlainBestPhaseOffset(block.a, block.b));
            });
        });
    std::printf(
        "phase search, %s: %zu blocks, plain %.3f s, ours %.3f s (medians), offsets %s\n"
        "  speed ratio %s (target >= 10)\n",
        what, blocks.size(), SpreadOf(runs.theirs).median, SpreadOf(runs.ours).median,
        fast == plain ? "identical" : "DIFFER", SpreadText(SpreadOf(Ratios(runs)), runs.ours.size()).c_str());
    return fast == plain;
}

void Free(std::vector<Block>& blocks)
{
    for (Block& block : blocks) {
        KFWrap::freeSample(block.a);
        KFWrap::freeSample(block.b);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    const std::filesystem::path folder =
        qaprobe::bench::BenchFolder(argc > 1 ? argv[1] : nullptr, "qaprobe-audio-bench");
    const std::string media = (folder / "programme.wav").string();
    const std::string independent = (folder / "independent.wav").string();
    const std::string config = (folder / "qatester.cfg").string();
    const std::string shortMedia = (folder / "second.wav").string();
    const std::string values = (folder / "r128.txt").string();
    std::printf("making a 10-minute 48 kHz stereo file...\n");
    Run("ffmpeg -nostdin -v error -y -f lavfi -i anoisesrc=c=pink:r=48000:a=0.3:d=600 -filter_complex "
        "\"[0]asplit[a][b];[b]adelay=20S,volume=0.8[c];[a][c]join=inputs=2:channel_layout=stereo\" -c:a pcm_s16le '" +
        media + "'");
    Run("ffmpeg -nostdin -v error -y -f lavfi -i anoisesrc=r=48000:a=0.5:d=60:seed=1 -f lavfi -i "
        "anoisesrc=r=48000:a=0.5:d=60:seed=2 -filter_complex join=inputs=2:channel_layout=stereo -c:a pcm_s16le '" +
        independent + "'");
    std::ofstream(config) << "QATesterSlateSeconds=0\nLoudnessFrameChecks=100000000\nPhaseFrameChecks=100000000\n";

    QA_AudioLoudness ours;
    const auto loudness = Alternate(
        kRounds,
        [&] {
            return Seconds([&] {
                QATester tester(media.c_str(), nullptr, config.c_str(), "");
                ours = tester.checkITUR1770Loudness();
            });
        },
        [&] { return Seconds([&] { Run("ffmpeg -nostdin -v error -i '" + media + "' -af ebur128 -f null -"); }); });
    Run("ffmpeg -nostdin -v error -i '" + media +
        "' -af ebur128=metadata=1,ametadata=mode=print:key=lavfi.r128.I:file='" + values + "' -f null -");
    const double theirs = Integrated(values);
    std::printf("loudness: ours %.3f LKFS in %.2f s, ffmpeg ebur128 %.3f LUFS in %.2f s (medians)\n", ours.loudness,
                SpreadOf(loudness.ours).median, theirs, SpreadOf(loudness.theirs).median);
    std::printf("  speed ratio %s (target >= 1.0), difference %.3f LU (target <= 0.1)\n",
                SpreadText(SpreadOf(Ratios(loudness)), loudness.ours.size()).c_str(), ours.loudness - theirs);
    // The reader waits up to 0.5 s for its first packets and 0.1 s after
    // stopping, whatever the file's length: the same check on 1 s of sound.
    Run("ffmpeg -nostdin -v error -y -f lavfi -i sine=r=48000:d=1 -ac 2 -c:a pcm_s16le '" + shortMedia + "'");
    const double fixedTime = Seconds([&] {
        QATester tester(shortMedia.c_str(), nullptr, config.c_str(), "");
        tester.checkITUR1770Loudness();
    });
    std::printf("  the reader's fixed cost: %.2f s\n", fixedTime);

    bool same = true;
    std::vector<Block> blocks = ReadBlocks(media, 1000);
    same &= ComparePhase("programme", blocks);
    Free(blocks);
    blocks = ReadBlocks(independent, 500);
    same &= ComparePhase("independent noises", blocks);
    Free(blocks);
    const double phaseTime = Seconds([&] {
        QATester tester(media.c_str(), nullptr, config.c_str(), "");
        tester.checkAudioPhase();
    });
    std::printf("checkAudioPhase on the whole file: %.2f s\n", phaseTime);

    double packetTimes[2];
    const int packetSamples[2] = {1024, 480000};
    for (int i = 0; i < 2; ++i) {
        const std::string packets = (folder / ("packets" + std::to_string(packetSamples[i]) + ".mka")).string();
        Run("ffmpeg -nostdin -v error -y -i '" + media +
            "' -t 60 -af asetnsamples=n=" + std::to_string(packetSamples[i]) + ":p=0 -c:a pcm_s16le '" + packets + "'");
        packetTimes[i] = Seconds([&] {
            QATester tester(packets.c_str(), nullptr, config.c_str(), "");
            tester.checkAudioPhase();
        });
    }
    std::printf("checkAudioPhase on 60 s: packets of 1,024 samples %.2f s, of 480,000 samples %.2f s\n", packetTimes[0],
                packetTimes[1]);
    std::filesystem::remove_all(folder);
    return same ? 0 : 1;
}
