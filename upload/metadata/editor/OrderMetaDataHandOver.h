#pragma once
#include "upload/metadata/editor/MetaDataFileArrays.h"
#include "upload/metadata/editor/ReleaseMetaDataHandOver.h"

#include <optional>
#include <string>
#include <vector>

// The order page's side of the order metadata editor, without any window:
// which rows go into the editor, how they come back after OK, and the check
// of the required values that every order upload runs first.
namespace plenk {

class UploadPageModel;

inline constexpr const char* kBlankRequiredValuesMessage =
    "Some files have required values that are blank. Highlight the file and click [EDIT INFO] to correct the "
    "required value.";
inline constexpr const char* kInvalidIsciMessage =
    "Some files have required values that are blank or the ISCI value provided is invalid. Highlight the file and "
    "click [EDIT INFO] to correct the required value or invalid ISCI.";

// Exactly one selected row: every row is loaded and the editor starts on the
// selected one. Otherwise the selected rows are loaded in list order (none:
// an empty editor). The counts per kind are made here, once.
void LoadOrderListFiles(const UploadPageModel& model, std::vector<int> selectedRows, OrderMetaDataFileArrays& arrays);

// After OK: every loaded file back into its row (columns 10 to 27 and 29 to
// 37), and the display name rebuilt: documents their spot title, other files
// "spot title - brand", kept as it was when the brand is empty.
void WriteBackOrderListFiles(const OrderMetaDataFileArrays& arrays, int rowCount, const RowWriter& write);

// Every audio and video spot needs an AD ID of letters and digits and a spot
// title that is neither empty nor "unknown"; images and documents pass. The
// message to show when a row fails, nothing when all pass.
std::optional<std::string> MissingOrderValuesMessage(const UploadPageModel& model);

}  // namespace plenk
