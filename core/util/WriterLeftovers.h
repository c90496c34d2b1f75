#pragma once
#include "platform/fs/TempSweeps.h"

#include <string>
#include <vector>

namespace plenk {
struct AgentSettings;

// Logs each temporary file a sweep (platform/fs/TempSweeps.h) removed, with
// why, at info level: "<prefix>Removed the temporary file <path>: <why>";
// one it could not remove at error level, once per file and start however
// many sweeps meet it (StaysSaid.h). `unit` names the caller for the log's location.
platform::TempRemovalNotice LogTempRemovals(const std::string& prefix, const char* unit);

// Logs each file a sweep left although its name looks like a temporary
// file's, with why, at info level: "<prefix>Left <path> in place: <why>".
platform::TempKeptNotice LogTempsLeftInPlace(const std::string& prefix, const char* unit);

// Removes the temporary files that killed writers (decryption, tagging, the
// cart chunk, whole-file copies and writes) left in data/tmp (the accelerated
// staging folder with it), data/download, the audio and video download
// folders with the release folders below them, and `targetFolders` (where the
// copy rules, post-processing, the delivery XMLs and the media library write:
// WriterTargetFolders); how many were
// removed (each logged). Nothing without a resolved home folder, nothing in a
// relative folder.
int RemoveWriterLeftovers(const AgentSettings& settings, const std::vector<std::string>& targetFolders = {});

}  // namespace plenk
