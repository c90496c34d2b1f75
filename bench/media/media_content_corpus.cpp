// The check of a decrypted video, the earlier stream check and the content check, side by
// side over one corpus: good videos of every kind made by ffmpeg (several
// codecs and layouts each, one frame, short and longer; bare streams of a
// frame or a few; MPEG audio behind ID3v2 tags with a 2 MB cover) and random
// files named as each kind in several sizes, as a wrong pass phrase leaves
// them, and the short streams' first bytes followed by random ones. Prints
// per kind how many good files each check places and how many random files
// it refuses, the probe scores on either side of the bar, and what the probe
// program takes per file; then MPEG audio too short to be told from random
// bytes, which neither counts. Exit status 1 when the new check refuses a
// good file or places a random one.
//
//   build/bin/media_content_corpus [random files per kind and size, default 40] [longer seconds, default 8]
#include "bench/common/SideBySide.h"
#include "download/media/MediaContent.h"
#include "download/media/MediaStreamProbe.h"
#include "tests/support/TagBytes.h"
#include "tests/support/TempDir.h"
#include "tests/support/VideoCorpus.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

using namespace plenk;
using namespace plenk::test;

namespace {

// The earlier stream check, kept only here for the comparison: libavformat
// opens the file with no format given, so the file name's extension picks the
// demuxer, and any audio or video stream found passes.
bool OldHoldsAudioOrVideoStream(const std::string& path)
{
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return false;
    bool found = false;
    if (avformat_find_stream_info(format, nullptr) >= 0) {
        for (unsigned i = 0; i < format->nb_streams && !found; ++i) {
            const AVMediaType type = format->streams[i]->codecpar->codec_type;
            found = type == AVMEDIA_TYPE_VIDEO || type == AVMEDIA_TYPE_AUDIO;
        }
    }
    avformat_close_input(&format);
    return found;
}

const char* const kKinds[] = {".mov", ".qt",  ".mp4", ".m4v", ".mpg", ".mpeg", ".mp2",
                              ".avi", ".mxf", ".lxf", ".gxf", ".flv", ".wmv"};

struct Tally {
    int good = 0, goodOld = 0, goodNew = 0;
    int random = 0, randomRefusedOld = 0, randomRefusedNew = 0;
    int lowestGoodScore = 101, highestRandomScore = 0;
    std::string highestRandomDemuxer;  // a demuxer the kind may not be read by scores random bytes too

    void SawRandom(const MediaJudgement& judged)
    {
        if (judged.score <= highestRandomScore) return;
        highestRandomScore = judged.score;
        highestRandomDemuxer = judged.demuxer.empty() ? "a tie" : judged.demuxer;
    }
};

}  // namespace

int main(int argc, char** argv)
{
    const int perSize = argc > 1 ? std::max(1, std::atoi(argv[1])) : 40;
    const double longer = argc > 2 ? std::atof(argv[2]) : 8;
    av_log_set_level(AV_LOG_PANIC);
    TempDir dir;
    std::map<std::string, Tally> tallies;
    std::vector<std::string> faults;

    // Good files: each recipe as a tiny clip (5 frames, 8 of MPEG audio), a
    // short one and a longer one, made side by side; one recipe is one frame.
    std::vector<std::pair<VideoRecipe, std::string>> made;
    for (const double seconds : {0.2, 1.0, longer}) {
        const std::vector<std::string> paths = MakeRecipeVideos(dir.path(), seconds);
        for (std::size_t i = 0; i < paths.size(); ++i) made.emplace_back(VideoRecipes()[i], paths[i]);
    }
    // Bare streams of a frame or a few; MPEG audio of 1 s and of 6 frames behind cover tags.
    const std::vector<std::string> shortPaths = MakeRecipeVideos(dir.path(), 1, ShortStreamRecipes());
    std::vector<std::string> shortStreams;  // their bytes, for the random files below
    for (std::size_t i = 0; i < shortPaths.size(); ++i) {
        shortStreams.push_back(ReadFile(shortPaths[i]));
        made.emplace_back(ShortStreamRecipes()[i], shortPaths[i]);
    }
    const TempDir audioDir;
    const std::string audio = ReadFile(MakeRecipeVideo(RecipeNamed("mp2 mpeg audio"), audioDir.path(), 1));
    const std::pair<const char*, std::string> tagged[] = {
        {"mp2 behind a 2 MB cover in ID3v2.3", Id3v2CoverTag(3, 2 << 20) + audio},
        {"mp2 behind a 2 MB cover in footed ID3v2.4", Id3v2CoverTag(4, 2 << 20) + audio},
        {"mp2 behind two tags in a row", Id3v2CoverTag(4, 1 << 20) + Id3v2CoverTag(3, 1 << 20) + audio},
        {"mp2 of 6 frames behind a 2 MB cover", Id3v2CoverTag(3, 2 << 20) + shortStreams.back()},
    };
    for (const auto& [label, bytes] : tagged) {
        std::string name = label;
        std::replace(name.begin(), name.end(), ' ', '_');
        WriteFile(dir / (name + ".mp2"), bytes);
        made.emplace_back(VideoRecipe{label, ".mp2", {}}, dir / (name + ".mp2"));
    }
    std::vector<double> probeSeconds;
    for (const auto& [recipe, path] : made) {
        Tally& tally = tallies[recipe.kind];
        ++tally.good;
        tally.goodOld += OldHoldsAudioOrVideoStream(path);
        const MediaJudgement judged = JudgeMediaContent(path, recipe.kind);
        const bool media = judged.content == MediaContent::Media;
        tally.goodNew += media;
        if (judged.demuxer.size()) tally.lowestGoodScore = std::min(tally.lowestGoodScore, judged.score);
        if (!media)
            faults.push_back("good file refused: " + path + " (demuxer '" + judged.demuxer + "' score " +
                             std::to_string(judged.score) + ")");
        MediaProbeResult probed;
        probeSeconds.push_back(bench::Seconds([&] {
            probed = ProbeMediaContent(MediaProbeBesideProgram(), path, recipe.kind, std::chrono::seconds(60));
        }));
        if ((probed.outcome == MediaProbeOutcome::Media) != media)
            faults.push_back("the probe program and the check differ on " + path + " " + probed.why);
        std::filesystem::remove(path);
    }

    // Random files: what a wrong pass phrase leaves, named as the delivery is.
    const std::size_t sizes[] = {188, 4096, 65536, 300 * 1024, 1024 * 1024, 3 * 1024 * 1024 + 5};
    unsigned seed = 1;
    for (const char* kind : kKinds) {
        Tally& tally = tallies[kind];
        const std::string path = dir / (std::string("garbage") + kind);
        for (const std::size_t size : sizes) {
            for (int n = 0; n < perSize; ++n, ++seed) {
                WriteFile(path, RandomBytes(size, seed));
                ++tally.random;
                tally.randomRefusedOld += !OldHoldsAudioOrVideoStream(path);
                const MediaJudgement judged = JudgeMediaContent(path, kind);
                tally.SawRandom(judged);
                const bool refused = judged.content != MediaContent::Media;
                tally.randomRefusedNew += refused;
                if (!refused)
                    faults.push_back(std::string("random file placed: ") + kind + ", " + std::to_string(size) +
                                     " bytes, seed " + std::to_string(seed));
            }
        }
    }

    // A short stream's first bytes, cut inside its first frame, then random
    // ones: its headers alone never make it media.
    std::map<std::string, Tally> headed;
    for (std::size_t i = 0; i < shortStreams.size(); ++i) {
        const VideoRecipe& recipe = ShortStreamRecipes()[i];
        const std::string& good = shortStreams[i];
        const std::string path = dir / ("headed" + recipe.kind);
        Tally& tally = headed[recipe.kind];
        // MPEG video cut just after its second slice's start code decodes to a whole first picture.
        std::vector<std::size_t> cuts = {good.size() / 32, good.size() / 16, good.size() / 8, good.size() / 4};
        const std::size_t secondSlice = good.find(std::string("\0\0\1\2", 4));
        if (recipe.kind == ".mpg" && secondSlice != std::string::npos) cuts.push_back(secondSlice + 3);
        for (const std::size_t cut : cuts) {
            for (int n = 0; n < perSize; ++n, ++seed) {
                WriteFile(path, good.substr(0, cut) + RandomBytes(good.size() - cut, seed));
                ++tally.random;
                tally.randomRefusedOld += !OldHoldsAudioOrVideoStream(path);
                const MediaJudgement judged = JudgeMediaContent(path, recipe.kind);
                tally.SawRandom(judged);
                const bool refused = judged.content != MediaContent::Media;
                tally.randomRefusedNew += refused;
                if (!refused)
                    faults.push_back("random bytes after a short stream's head placed: " + recipe.label + " cut at " +
                                     std::to_string(cut) + ", seed " + std::to_string(seed));
            }
        }
    }

    // MPEG audio of 1 to 3 frames: the probe gives it what random bytes get.
    const std::vector<std::string> tooShort = MakeRecipeVideos(dir.path(), 1, TooShortAudioRecipes());
    Tally beyond;
    for (const std::string& path : tooShort) {
        ++beyond.good;
        beyond.goodOld += OldHoldsAudioOrVideoStream(path);
        const MediaJudgement judged = JudgeMediaContent(path, ".mp2");
        beyond.goodNew += judged.content == MediaContent::Media;
        beyond.lowestGoodScore = std::min(beyond.lowestGoodScore, judged.score);
    }

    std::printf("kind   good placed: old  new   random refused: old      new       lowest good / highest random score\n");
    Tally all;
    for (const char* kind : kKinds) {
        const Tally& t = tallies[kind];
        std::printf("%-6s %9d/%-3d %3d/%-3d %14d/%-5d %5d/%-5d %3d / %d %s\n", kind, t.goodOld, t.good, t.goodNew,
                    t.good, t.randomRefusedOld, t.random, t.randomRefusedNew, t.random, t.good ? t.lowestGoodScore : 0,
                    t.highestRandomScore, t.highestRandomDemuxer.c_str());
        all.good += t.good, all.goodOld += t.goodOld, all.goodNew += t.goodNew;
        all.random += t.random, all.randomRefusedOld += t.randomRefusedOld, all.randomRefusedNew += t.randomRefusedNew;
    }
    std::printf("all    %9d/%-3d %3d/%-3d %14d/%-5d %5d/%-5d\n", all.goodOld, all.good, all.goodNew, all.good,
                all.randomRefusedOld, all.random, all.randomRefusedNew, all.random);
    std::printf("a short stream's first bytes, then random ones:   refused: old      new       highest score\n");
    for (const auto& [kind, t] : headed)
        std::printf("%-6s %43d/%-5d %5d/%-5d %3d %s\n", kind.c_str(), t.randomRefusedOld, t.random,
                    t.randomRefusedNew, t.random, t.highestRandomScore, t.highestRandomDemuxer.c_str());
    std::printf("mp2 of 1 to 3 frames, not told from random bytes: placed old %d/%d, new %d/%d, score %d\n",
                beyond.goodOld, beyond.good, beyond.goodNew, beyond.good, beyond.lowestGoodScore);
    const auto spread = bench::SpreadOf(probeSeconds);
    std::printf("the probe program per good file (spawn and check): min %.3f median %.3f max %.3f s\n", spread.min,
                spread.median, spread.max);
    for (const std::string& fault : faults) std::printf("FAULT %s\n", fault.c_str());
    return faults.empty() ? 0 : 1;
}
