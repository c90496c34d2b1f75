#pragma once
// MP3 sources made by sox and lame, what mediainfo reads of them, and block
// codec 2 driven in pieces, for the tests of the MP3 jobs and of codec 2.
#include "tests/support/TempDir.h"

#include <cstddef>
#include <ostream>
#include <string>

namespace plenk::test {

// Runs a shell command; fails the test when it fails.
void RunTool(const std::string& command);

// "rate channels bitrate" of the audio, one line, by mediainfo.
std::string MediaInfo(const std::string& path);

// Bytes of the ID3v2 tag at the start of `bytes`, its header counted.
std::size_t Id3v2Size(const std::string& bytes);

// `name`.mp3 in `dir`: pink noise of `seconds` in sox's `format`, encoded by
// lame at `kbps` with any `lameOptions`.
std::string NoiseMp3(const TempDir& dir, const std::string& name, double seconds, const std::string& format, int kbps,
                     const std::string& lameOptions = "");

// Feeds `in` to block codec 2's encoder in pieces of `piece` bytes, then its
// last call; what it handed back.
std::string EncodeWithBlockCodecTwo(const std::string& in, std::size_t piece = 4096);

// Feeds `in` to block codec 2's detector in pieces of `piece` bytes, then
// its last call; the payload it read.
std::string DetectWithBlockCodecTwo(const std::string& in, std::size_t piece);

// A source format and the rate its marked copy is made at: the rate nearest
// the source's, not below 128 kbit/s where the sample rate's table reaches
// it, else the table's nearest (MPEG-2.5 rates stop at 64).
struct Mp3RateCase {
    int rate;
    int channels;
    int kbps;  // the source's, at which lame keeps the rate
    int copyKbps;
};
inline constexpr Mp3RateCase kMp3RateCases[] = {
    {8000, 1, 32, 64},    {8000, 2, 32, 64},    {11025, 1, 32, 64},   {11025, 2, 32, 64},
    {12000, 1, 32, 64},   {12000, 2, 32, 64},   {16000, 1, 64, 128},  {16000, 2, 64, 128},
    {22050, 1, 64, 128},  {22050, 2, 64, 128},  {24000, 1, 64, 128},  {24000, 2, 64, 128},
    {32000, 1, 128, 128}, {44100, 2, 128, 128}, {48000, 1, 128, 128},
};

// sox's format arguments of a case's source.
std::string SoxFormat(const Mp3RateCase& c);
// What MediaInfo reads of a case's copy.
std::string CopyMediaInfo(const Mp3RateCase& c);
// A case as the test's name and its messages show it.
std::string CaseName(const Mp3RateCase& c);
inline void PrintTo(const Mp3RateCase& c, std::ostream* out) { *out << CaseName(c); }

}  // namespace plenk::test
