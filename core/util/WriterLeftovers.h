#pragma once

namespace plenk {
struct AgentSettings;

// Removes the temporary files that killed writers (decryption, tagging, the
// cart chunk) left in data/tmp, data/download and the audio and video download
// folders with the release folders below them; how many were removed (logged).
// Nothing without a resolved home folder, nothing in a relative folder.
int RemoveWriterLeftovers(const AgentSettings& settings);

}  // namespace plenk
