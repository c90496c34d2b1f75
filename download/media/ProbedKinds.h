#pragma once
#include <string>
#include <vector>

namespace plenk {

// The demuxers (libavformat's names) that may read a video kind: a file of
// the kind whose content a confident probe gives to another demuxer is no
// file of that kind. `extension` is ".mov", ".v2.mov" or the like, any letter
// case: its last part is the kind. Null when the kind is not checked.
const std::vector<std::string>* DemuxersOfKind(const std::string& extension);

// Whether `extension` ends in a video kind the program knows and checks by
// content: only those can be told from garbage.
bool IsProbedVideoKind(const std::string& extension);

}  // namespace plenk
