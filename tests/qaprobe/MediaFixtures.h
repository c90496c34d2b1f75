#pragma once
// Media made by ffmpeg (lavfi sources) and lame at test time, and small
// helpers around the reader.
#include "tests/support/OwnDisplay.h"
#include "tests/support/TempDir.h"

#include <cstdint>
#include <string>
#include <vector>

class KFWrap;

namespace plenk::test {

// Runs a tool command line; fails the test when it exits non-zero.
void Tool(const std::string& command);

// `ffmpeg -v error -y <arguments> <dir/name>`; returns the path.
std::string Ffmpeg(const TempDir& dir, const std::string& name, const std::string& arguments);

// A settings file with the given lines; returns the path.
std::string WriteConfig(const TempDir& dir, const std::string& lines);

// Every interleaved sample that audio stream `index` delivers to its end, as bytes.
std::vector<std::uint8_t> DecodeAllAudio(KFWrap& reader, int index = 0);

// The lines of a text file.
std::vector<std::string> Lines(const std::string& path);

}  // namespace plenk::test
