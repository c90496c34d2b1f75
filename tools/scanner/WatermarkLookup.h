#pragma once
#include "tools/scanner/ScanRow.h"

#include <string>

namespace plenk {

// The detected mark as the service knows it: the engine's text with its
// trailing "0" characters cut (the first character always stays).
std::string MarkForLookup(const std::string& engineText);

// Fills a scanned row from the service's WatermarkMetadata reply: "True",
// and the details of its one "*/WatermarkData" node. A reply with no or
// several such nodes (or no XML at all) gives "True" with empty details.
// Returns false when the reply could not be read as XML.
bool FillRowFromMetadata(ScanRow& row, const std::string& reply);

// A row whose file carries no mark, or whose mark the service refused.
void MarkRowUnconfirmed(ScanRow& row);

}  // namespace plenk
