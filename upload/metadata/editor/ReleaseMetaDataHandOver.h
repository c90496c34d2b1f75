#pragma once
#include "upload/metadata/editor/MetaDataFileArrays.h"

#include <functional>
#include <string>
#include <vector>

// The release page's side of the metadata editor, without any window: which
// rows go into the editor, how they come back after OK, and the artist check
// that every release upload runs first.
namespace plenk {

class UploadPageModel;

inline constexpr const char* kBadArtistMessage =
    "Some files have an Artist value that is 'unknown or blank'. Highlight the file and click [EDIT INFO] to correct "
    "the Artist name.";

// The list rows an editor loads: exactly one selected row gives every row
// (OneFileMode, SelectedRow); otherwise the selected rows in list order.
std::vector<int> EditorRows(const UploadPageModel& model, std::vector<int> selectedRows, MetaDataFileSet& files);

// Exactly one selected row: every row is loaded and the editor starts on the
// selected one. Otherwise the selected rows are loaded in list order (none:
// an empty editor). The counts per kind are made here, once.
void LoadReleaseFiles(const UploadPageModel& model, std::vector<int> selectedRows, MetaDataFileArrays& arrays);

// After OK: every loaded file back into its row, the format upper-cased, the
// numbers as "%d", and the display name rebuilt (documents: the title;
// others: "title - artist", kept as it was when the artist is empty).
using RowWriter = std::function<void(int row, int column, const std::string& text)>;
void WriteBackReleaseFiles(const MetaDataFileArrays& arrays, int rowCount, const RowWriter& write);
void WriteBackReleaseFiles(const MetaDataFileArrays& arrays, UploadPageModel& model);

// False when any row that is not a document has an empty Artist or one
// that reads "unknown" in any case; one debug line per such row.
bool ReleaseArtistsValid(const UploadPageModel& model);

}  // namespace plenk
