#pragma once
#include <string>

namespace plenk {

// Whether `extension` (".mov", ".v2.mov", any letter case) ends in a video
// kind the program knows and libavformat reads: only those can be told from
// garbage by HoldsAudioOrVideoStream.
bool IsProbedVideoKind(const std::string& extension);

// Whether libavformat finds a container in the file and in it at least one
// video or audio stream (a video delivery may hold its sound alone, as an
// MPEG audio ".mp2" does). libavformat's own messages are silenced.
bool HoldsAudioOrVideoStream(const std::string& path);

}  // namespace plenk
