// A corpus of WAVs and MP3s as encoders, streaming writers and hand-made
// changes leave them, each delivered through the processing with the real
// watermark library: how long the processing reads it, and whether it is
// delivered as it came, delivered marked, or refused. Every file the
// previous readings delivered is delivered still, and no file that plays
// over 30 s (by ffmpeg's decode) is delivered unmarked.
#include "core/media/AudioFileProperties.h"
#include "download/processing/QelDllEmbedder.h"
#include "tests/download/processing/ProcessingFixture.h"
#include "tests/support/MisleadingAudio.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>

using namespace plenk;
using namespace plenk::test;
namespace fs = std::filesystem;

namespace {

enum class Outcome { AsItCame, Marked, Refused };

const char* NameOf(Outcome outcome)
{
    switch (outcome) {
        case Outcome::AsItCame:
            return "delivered unmarked";
        case Outcome::Marked:
            return "delivered marked";
        case Outcome::Refused:
            return "refused";
    }
    return "?";
}

// Noise that takes the mark, written as a WAV to the standard output.
std::string Noise(int seconds, int rate = 22050, const std::string& encoding = "-b 16")
{
    return "sox -R -n -r " + std::to_string(rate) + " -c 1 " + encoding + " -t wav - synth " + std::to_string(seconds) +
           " pinknoise vol 0.3";
}

// Where a command's output goes: into the file "$o", or after what it holds.
const std::string kWrite = " > \"$o\"";
const std::string kAdd = " >> \"$o\"";
std::string Lame(int seconds, const std::string& options, int rate = 44100, const std::string& to = kWrite)
{
    return Noise(seconds, rate) + " | lame --quiet " + options + " - -" + to;
}
std::string Ffmpeg(int seconds, const std::string& options, const std::string& to = " \"$o\"")
{
    return Noise(seconds) + " | ffmpeg -v error -i - " + options + to;
}
// Writes the bytes `value` (printf's form) at byte `at` of the file.
std::string Poke(int at, const std::string& value)
{
    return "printf '" + value + "' | dd of=\"$o\" bs=1 seek=" + std::to_string(at) + " conv=notrunc status=none";
}
// Noise in sox's `encoding` (channels and sample size) whose format chunk,
// the file's first, claims a block align of `align`.
std::string BlockAlign(int seconds, const std::string& encoding, int align, int rate = 22050)
{
    const auto octal = [](int byte) {
        char text[8];
        std::snprintf(text, sizeof text, "\\%o", byte);
        return std::string(text);
    };
    return Noise(seconds, rate, encoding) + kWrite + " && " + Poke(32, octal(align & 0xFF) + octal(align >> 8));
}
// Layer I frames (32 kbit/s, 48 kHz, mono: 32 bytes, no padding) of
// silence, 384 samples each.
std::string LayerOne(int seconds)
{
    return "perl -e 'print \"\\xff\\xff\\x14\\xc0\" . \"\\0\" x 28 for 1.." + std::to_string(seconds * 48000 / 384) +
           "' > \"$o\"";
}
// A whole ID3v2.3 tag of 32 bytes: a title frame and padding.
const std::string kId3v2 =
    "printf 'ID3\\3\\0\\0\\0\\0\\0\\40TIT2\\0\\0\\0\\12\\0\\0\\0Title!!!!'" + kAdd + " && head -c 12 /dev/zero" + kAdd;

struct CorpusFile {
    const char* name;
    std::string make;  // a shell command that writes the file "$o"
    Outcome expected;
};

// Seconds of audio ffmpeg decodes from the file, or -1.
double DecodedSeconds(const std::string& path)
{
    int status = -1;
    const std::string bytes =
        RunCommand("ffmpeg -v quiet -i '" + path + "' -f s16le -ac 1 -ar 8000 - 2>/dev/null | wc -c", &status);
    return status == 0 ? std::atof(bytes.c_str()) / 16000 : -1;
}

class AudioCorpusTest : public ProcessingTest {
protected:
    // The outcome of delivering `source` as a file of its own extension;
    // `copySeconds` gets what ffmpeg decodes from a marked copy.
    Outcome Deliver(const std::string& source, double& copySeconds)
    {
        const std::string extension = fs::path(source).extension().string();
        const std::string placed = Audio() + "/The Artist - Song Title" + extension;
        DownloadItem item = Delivery(source, "track" + extension, extension);
        QelDllEmbedder library;
        DeliveryProcessor(settings, observer, library, rules, options).Run(item, 0);
        if (!fs::exists(placed)) return Outcome::Refused;
        const Outcome outcome = SameBytes(source, placed) ? Outcome::AsItCame : Outcome::Marked;
        copySeconds = outcome == Outcome::Marked ? DecodedSeconds(placed) : -1;
        fs::remove(placed);
        return outcome;
    }
};

}  // namespace

TEST_F(AudioCorpusTest, NoFileTheEarlierReadingsDeliveredIsRefusedAndNoneOverThirtySecondsGoesUnmarked)
{
    const std::string cut35of40 = std::to_string(44 + 44100 * 35 + 1);
    const std::string cut20of25 = std::to_string(44 + 44100 * 20 + 1);
    const CorpusFile corpus[] = {
        // WAV, every sample format
        {"pcm-u8-20s.wav", Noise(20, 22050, "-b 8") + kWrite, Outcome::AsItCame},
        {"pcm-s16-35s.wav", Noise(35) + kWrite, Outcome::Marked},
        {"pcm-s24-extensible-35s.wav", Noise(35, 22050, "-b 24") + kWrite, Outcome::Marked},
        {"pcm-s32-20s.wav", Noise(20, 22050, "-b 32") + kWrite, Outcome::AsItCame},
        {"float-20s.wav", Noise(20, 22050, "-e floating-point -b 32") + kWrite, Outcome::AsItCame},
        {"float-35s.wav", Noise(35, 22050, "-e floating-point -b 32") + kWrite, Outcome::Refused},
        {"ima-adpcm-20s.wav", Noise(20, 22050, "-e ima-adpcm") + kWrite, Outcome::AsItCame},
        {"ima-adpcm-35s.wav", Noise(35, 22050, "-e ima-adpcm") + kWrite, Outcome::Refused},
        {"ms-adpcm-20s.wav", Noise(20, 22050, "-e ms-adpcm") + kWrite, Outcome::AsItCame},
        {"a-law-20s.wav", Noise(20, 22050, "-e a-law") + kWrite, Outcome::AsItCame},
        {"mu-law-20s.wav", Noise(20, 22050, "-e u-law") + kWrite, Outcome::AsItCame},
        {"rf64-20s.wav", Ffmpeg(20, "-rf64 always"), Outcome::AsItCame},
        {"rf64-35s.wav", Ffmpeg(35, "-rf64 always"), Outcome::Refused},
        // WAV, sizes as streaming writers and cuts leave them
        {"ffmpeg-pipe-20s.wav", Ffmpeg(20, "-f wav - | cat", kWrite), Outcome::AsItCame},
        {"ffmpeg-pipe-35s.wav", Ffmpeg(35, "-f wav - | cat", kWrite), Outcome::Marked},
        {"sox-pipe-20s.wav", Noise(20) + " | cat" + kWrite, Outcome::AsItCame},
        {"sox-pipe-35s.wav", Noise(35) + " | cat" + kWrite, Outcome::Marked},
        {"riff36-data0-20s.wav",
         Noise(20) + kWrite + " && " + Poke(4, "$\\0\\0\\0") + " && " + Poke(40, "\\0\\0\\0\\0"), Outcome::AsItCame},
        {"riff36-data0-35s.wav",
         Noise(35) + kWrite + " && " + Poke(4, "$\\0\\0\\0") + " && " + Poke(40, "\\0\\0\\0\\0"), Outcome::Marked},
        {"cut-35s-of-40s.wav", Noise(40) + kWrite + " && truncate -s " + cut35of40 + " \"$o\"", Outcome::Marked},
        {"cut-20s-of-25s.wav", Noise(25) + kWrite + " && truncate -s " + cut20of25 + " \"$o\"", Outcome::AsItCame},
        // WAV, block aligns that disagree with the channels and sample size
        {"align-ffff-s16-stereo-40s.wav", BlockAlign(40, "-c 2 -b 16", 0xFFFF), Outcome::Marked},
        {"align-ffff-s16-stereo-20s.wav", BlockAlign(20, "-c 2 -b 16", 0xFFFF), Outcome::AsItCame},
        {"align-ffff-s16-mono-35s.wav", BlockAlign(35, "-b 16", 0xFFFF), Outcome::Marked},
        {"align-ffff-s24-stereo-35s.wav", BlockAlign(35, "-c 2 -b 24", 0xFFFF), Outcome::Marked},
        {"align-ffff-u8-20s.wav", BlockAlign(20, "-b 8", 0xFFFF), Outcome::AsItCame},
        {"align-0-s16-stereo-35s.wav", BlockAlign(35, "-c 2 -b 16", 0), Outcome::Marked},
        {"align-0-s24-mono-35s.wav", BlockAlign(35, "-b 24", 0), Outcome::Marked},
        // (at 32 kHz the data is no whole number of 3-byte blocks)
        {"align-3-s16-stereo-35s.wav", BlockAlign(35, "-c 2 -b 16", 3, 32000), Outcome::Marked},
        {"align-3-s16-mono-31s.wav", BlockAlign(31, "-b 16", 3, 32000), Outcome::Marked},
        {"align-3-s24-stereo-31s.wav", BlockAlign(31, "-c 2 -b 24", 3), Outcome::Marked},
        // MPEG-1, 2 and 2.5 Layer III
        {"mpeg1-cbr-20s.mp3", Lame(20, "-b 64"), Outcome::AsItCame},
        {"mpeg1-cbr-35s.mp3", Lame(35, "-b 64"), Outcome::Marked},
        {"mpeg1-vbr-35s.mp3", Lame(35, "-V 5"), Outcome::Marked},
        {"mpeg2-cbr-35s.mp3", Lame(35, "-b 32", 22050), Outcome::Marked},
        {"mpeg2-vbr-35s.mp3", Lame(35, "-V 6", 22050), Outcome::Marked},
        {"mpeg25-cbr-35s.mp3", Lame(35, "-b 16", 8000), Outcome::Marked},
        // Other MPEG audio named .mp3
        {"mp2-20s.mp3", Ffmpeg(20, "-c:a mp2 -f mp2"), Outcome::AsItCame},
        {"mp2-35s.mp3", Ffmpeg(35, "-c:a mp2 -f mp2"), Outcome::Refused},
        {"mp1-20s.mp3", LayerOne(20), Outcome::AsItCame},
        {"mp1-35s.mp3", LayerOne(35), Outcome::Refused},
        // Free format: neither the frame walk nor libmediainfo (nor ffmpeg) reads it.
        {"free-format-20s.mp3", Lame(20, "--freeformat -b 400"), Outcome::Refused},
        {"free-format-35s.mp3", Lame(35, "--freeformat -b 400"), Outcome::Refused},
        // Tags, stray bytes, joins, cuts
        {"id3v2-before-35s.mp3", Lame(35, "-b 64 --id3v2-only --tt Title --ta Artist"), Outcome::Marked},
        {"id3v1-after-35s.mp3", Lame(35, "-b 64 --id3v1-only --tt Title --ta Artist"), Outcome::Marked},
        {"id3v2-inside-35s.mp3", Lame(20, "-b 64") + " && " + kId3v2 + " && " + Lame(15, "-b 64", 44100, kAdd),
         Outcome::Marked},
        {"stray-bytes-before-35s.mp3",
         "printf 'junk\\377\\373\\220\\144junk' > \"$o\" && head -c 600 /dev/zero >> \"$o\" && " +
             Lame(35, "-b 64", 44100, kAdd),
         Outcome::Marked},
        {"joined-cbr-40s.mp3", Lame(20, "-b 64") + " && " + Lame(20, "-b 64", 44100, kAdd), Outcome::Marked},
        {"cut-mid-frame-20s.mp3", Lame(20, "-b 64") + " && truncate -s -100 \"$o\"", Outcome::AsItCame},
        {"cut-mid-frame-35s.mp3", Lame(35, "-b 64") + " && truncate -s -100 \"$o\"", Outcome::Marked},
    };
    const fs::path joinedVbr = MakeJoinedVbrMp3(work / "joined-vbr-40s.mp3", 20);
    const fs::path halfCount = MakeHalfCountMp3(work / "half-count-40s.mp3", 40);

    std::vector<std::pair<std::string, Outcome>> files;
    for (const CorpusFile& file : corpus) {
        const std::string path = work / file.name;
        int status = -1;
        RunCommand("o='" + path + "'; " + file.make + " 2>&1", &status);
        ASSERT_EQ(status, 0) << file.name;
        files.emplace_back(path, file.expected);
    }
    files.emplace_back(joinedVbr, Outcome::Marked);
    files.emplace_back(halfCount, Outcome::Marked);

    for (const auto& [path, expected] : files) {
        SCOPED_TRACE(path);
        AudioFileProperties length;
        const bool read = GetAudioPropertiesByStream(path, fs::path(path).extension().string(), length);
        const double decoded = DecodedSeconds(path);
        double copy = -1;
        const Outcome outcome = Deliver(path, copy);
        std::cout << "corpus | " << fs::path(path).filename().string() << " | ffmpeg " << decoded << " s | read "
                  << (read ? std::to_string(length.DurationMilliseconds) + " ms" : std::string("nothing")) << " | "
                  << NameOf(outcome) << (copy >= 0 ? " | copy " + std::to_string(copy) + " s" : "") << "\n";
        EXPECT_EQ(NameOf(outcome), std::string(NameOf(expected)));
        if (decoded >= 31) {
            EXPECT_NE(outcome, Outcome::AsItCame) << decoded << " s delivered unmarked";
        }
        // A marked WAV holds every sample of its source.
        if (outcome == Outcome::Marked && fs::path(path).extension() == ".wav") {
            EXPECT_NEAR(copy, decoded, 0.01);
        }
    }
}
