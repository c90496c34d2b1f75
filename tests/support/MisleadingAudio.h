#pragma once
// Audio files whose headers tell another length than their audio plays,
// made by sox, lame and ffmpeg as encoders and tools leave them.
#include <string>

namespace plenk::test {

// A VBR MP3 (lame -V 2) of `seconds` of sox noise ("pinknoise", "whitenoise"),
// 44.1 kHz stereo, with its Xing header.
std::string MakeVbrNoiseMp3(const std::string& path, double seconds, const std::string& noise = "pinknoise");
// The same whose Xing frame count says half the frames it holds.
std::string MakeHalfCountMp3(const std::string& path, double seconds);
// Two VBR MP3s of `seconds` each and one format joined end to end, as cat
// joins them: the first one's Xing header counts only its own frames.
std::string MakeJoinedVbrMp3(const std::string& path, double seconds);
// A WAV of `seconds` of noise as a streaming writer leaves it (ffmpeg to a
// pipe): RIFF and data sizes 0xFFFFFFFF.
std::string MakeStreamedWav(const std::string& path, double seconds);

}  // namespace plenk::test
