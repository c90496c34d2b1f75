#pragma once
#include <string>
#include <vector>

namespace plenk {
struct AgentSettings;

// The folders outside the home that processing copies whole files into, where
// a killed copy leaves its temporary file: the copy and move rules' folders,
// the SD and HD folders of "postProcess.xml" and the media library.
std::vector<std::string> WriterTargetFolders(const AgentSettings& settings);

}  // namespace plenk
