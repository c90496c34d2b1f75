#pragma once
#include <string>
#include <vector>

namespace plenk {
struct AgentSettings;

// Removes the temporary files that killed writers (decryption, tagging, the
// cart chunk, whole-file copies) left in data/tmp (the accelerated staging
// folder with it), data/download, the audio and video download folders with
// the release folders below them, and `targetFolders` (where the copy rules,
// post-processing and the media library write); how many were removed
// (logged). Nothing without a resolved home folder, nothing in a relative folder.
int RemoveWriterLeftovers(const AgentSettings& settings, const std::vector<std::string>& targetFolders = {});

}  // namespace plenk
