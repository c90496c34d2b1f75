#pragma once
#include <string>

namespace plenk::test {

// Small media made by the real tools at test time.
void MakeToneWav(const std::string& path, double seconds = 1.0);  // sox, 44.1 kHz stereo
void MakeClip(const std::string& path, double seconds = 2.0,
              bool interlaced = false);  // ffmpeg lavfi, 320x240 with a tone

// One stream's field of `ffprobe -show_streams` ("codec_name", "bit_rate" ...), of the first
// stream of that type ("audio", "video").
std::string ProbeStream(const std::string& path, const std::string& type, const std::string& field);

// The shipped presets file.
std::string ShippedPresetsPath();

}  // namespace plenk::test
