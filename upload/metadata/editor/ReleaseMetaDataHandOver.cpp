/*
 * Moves rows between the upload page's list and the metadata editor's arrays. On the way in, the
 * cleaned selection decides OneFileMode and which rows are loaded, and each file is added together
 * with its row number. After OK that number, ListRow, leads the file back to its row, the texts
 * going out through a RowWriter. The artist check reads the list alone and needs no editor.
 */
#include "upload/metadata/editor/ReleaseMetaDataHandOver.h"

#include "core/log/Log.h"
#include "upload/files/UploadPageModel.h"
#include "upload/metadata/editor/MetaDataColumns.h"
#include "upload/metadata/editor/MetaDataText.h"

#include <algorithm>
#include <cstdio>

namespace plenk {

namespace {
constexpr const char* kUnit = "DlgUpload";
}

std::vector<int> EditorRows(const UploadPageModel& model, std::vector<int> selectedRows, MetaDataFileSet& files)
{
    // unique only drops equal neighbours, so the sort must come first. In a list of 5 rows, {3, 3,
    // -1} shrinks to {3}: OneFileMode is set, SelectedRow is 3 and rows 0 to 4 are returned.
    std::sort(selectedRows.begin(), selectedRows.end());
    selectedRows.erase(std::unique(selectedRows.begin(), selectedRows.end()), selectedRows.end());
    std::erase_if(selectedRows, [&](int row) { return row < 0 || row >= model.RowCount(); });

    // Counted after the clean-up, so a duplicate or out-of-range row cannot make one selection
    // look like several. An empty selection gives false too.
    files.OneFileMode = selectedRows.size() == 1;
    if (!files.OneFileMode) return selectedRows;
    files.SelectedRow = selectedRows.front();
    std::vector<int> rows;
    for (int row = 0; row < model.RowCount(); ++row) rows.push_back(row);
    return rows;
}

void LoadReleaseFiles(const UploadPageModel& model, std::vector<int> selectedRows, MetaDataFileArrays& arrays)
{
    // EditorRows runs once, before the first pass, and sets OneFileMode and SelectedRow in arrays.
    // The first Add that returns false ends the loading, but the kinds are still counted.
    for (int row : EditorRows(model, std::move(selectedRows), arrays))
        if (!arrays.Add(LoadReleaseRow(model.Row(row)), row)) break;
    arrays.CountMetaTypes();
}

void WriteBackReleaseFiles(const MetaDataFileArrays& arrays, int rowCount, const RowWriter& write)
{
    for (const ReleaseFileMetaData& file : arrays.Files) {
        const int row = file.ListRow;
        if (row < 0 || row >= rowCount) continue;  // the list cannot change under a modal editor
        if (LeadingInteger(file.MetaTypeID) == kReleaseMetaTypeIds.document)
            write(row, kUploadDisplayName, file.Title);
        else if (!file.Artist.empty())
            write(row, kUploadDisplayName, file.Title + " - " + file.Artist);
        // The lambda fixes the row, so WriteBackReleaseRow only has to name columns.
        WriteBackReleaseRow(file, [&](int column, const std::string& text) { write(row, column, text); });
    }
}

void WriteBackReleaseFiles(const MetaDataFileArrays& arrays, UploadPageModel& model)
{
    WriteBackReleaseFiles(arrays, model.RowCount(),
                          [&model](int row, int column, const std::string& text) { model.SetText(row, column, text); });
}

bool ReleaseArtistsValid(const UploadPageModel& model)
{
    bool valid = true;
    for (int row = 0; row < model.RowCount(); ++row) {
        const int metaTypeId = LeadingInteger(model.Text(row, kUploadMetaTypeId));
        if (metaTypeId == kReleaseMetaTypeIds.document) continue;
        const std::string& artist = model.Text(row, kUploadArtist);
        if (!artist.empty() && !EqualsIgnoringCase(artist, "unknown")) continue;
        WriteLogDebug("PLENK Manager: DLGUploadAsset: Media File " + model.Text(row, kUploadTitle) +
                          " with metaTypeID " + std::to_string(metaTypeId) + " has and Artist Value " + artist + ".",
                      PLENK_LOCATION(kUnit));
        valid = false;
    }
    return valid;
}

}  // namespace plenk
