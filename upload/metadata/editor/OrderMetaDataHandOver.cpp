/*
 * Copies order rows from the model into the editor's records and, through a writer callback, back
 * into the list. Each record keeps its ListRow between the two passes, so write-back does not
 * depend on load order. The check of required values reads the model directly and covers its rows
 * whether or not they were loaded.
 */
#include "upload/metadata/editor/OrderMetaDataHandOver.h"

#include "upload/files/UploadPageModel.h"
#include "upload/metadata/editor/MetaDataColumns.h"
#include "upload/metadata/editor/MetaDataText.h"

namespace plenk {

void LoadOrderListFiles(const UploadPageModel& model, std::vector<int> selectedRows, OrderMetaDataFileArrays& arrays)
{
    // Add refuses the 101st file, which ends the loop; rows beyond it are not loaded and so not
    // written back.
    for (int row : EditorRows(model, std::move(selectedRows), arrays))
        if (!arrays.Add(LoadOrderRow(model.Row(row)), row)) break;
    arrays.CountMetaTypes();
}

void WriteBackOrderListFiles(const OrderMetaDataFileArrays& arrays, int rowCount, const RowWriter& write)
{
    for (const OrderFileMetaData& file : arrays.Files) {
        const int row = file.ListRow;
        if (row < 0 || row >= rowCount) continue;  // the list cannot change under a modal editor
        if (LeadingInteger(file.MetaTypeID) == kOrderMetaTypeIds.document)
            write(row, kOrderDisplayName, file.SpotTitle);
        else if (!file.Brand.empty())
            write(row, kOrderDisplayName, file.SpotTitle + " - " + file.Brand);
        WriteBackOrderRow(file, [&](int column, const std::string& text) { write(row, column, text); });
    }
}

std::optional<std::string> MissingOrderValuesMessage(const UploadPageModel& model)
{
    std::optional<std::string> message;
    for (int row = 0; row < model.RowCount(); ++row) {
        const int metaTypeId = LeadingInteger(model.Text(row, kOrderMetaTypeId));
        // Only these two kinds are let past, so a row whose MetaTypeID matches no kind is checked
        // as well.
        if (metaTypeId == kOrderMetaTypeIds.document || metaTypeId == kOrderMetaTypeIds.image) continue;
        const std::string& adId = model.Text(row, kOrderAdId);
        const std::string& spotTitle = model.Text(row, kOrderSpotTitle);
        // The test for empty is needed because IsAlphaNumericText accepts the empty text.
        const bool adIdValid = !adId.empty() && IsAlphaNumericText(adId);
        if (adIdValid && !spotTitle.empty() && !EqualsIgnoringCase(spotTitle, "unknown")) continue;
        // Once an AD ID was invalid the message names the ISCI for the rest of the check.
        if (!adIdValid)
            message = kInvalidIsciMessage;
        else if (!message)
            message = kBlankRequiredValuesMessage;
    }
    return message;
}

}  // namespace plenk
