#pragma once
#include "upload/files/FileInspection.h"

#include <string>
#include <vector>

namespace plenk {

struct AgentSettings;

// The complete record of an accepted file for each page, with a new asset
// GUID; the autofill settings replace the values the file gave.
std::vector<std::string> ReleaseRecord(const InspectedFile& file, const std::string& origin,
                                       const AgentSettings& settings);
std::vector<std::string> OrderRecord(const InspectedFile& file, const std::string& origin,
                                     const AgentSettings& settings);

}  // namespace plenk
