#pragma once
#include "upload/files/UploadPageModel.h"
#include "upload/metadata/TransferFileArrays.h"

#include <vector>

namespace plenk {

// The two transfer windows a page hands its files to: the chunked web and
// socket window, and the accelerated (SFTP) window.
enum class TransferWindowKind { Web, Accelerated };

// One column of a record and the transfer array that receives it.
struct TransferTextCopy {
    int column;
    TransferTextArray TransferFileArrays::*array;
};
struct TransferNumberCopy {
    int column;
    TransferNumberArray TransferFileArrays::*array;
};

// The copy tables, one per record kind, in copy order. Columns that no
// transfer code reads (the reserved release columns, the broadcast and HD/SD
// columns, the order artist and the size texts) have no array and are not
// handed over; the asset GUID goes to the accelerated window only.
const std::vector<TransferTextCopy>& ReleaseTextCopies();
const std::vector<TransferNumberCopy>& ReleaseNumberCopies();
const std::vector<TransferTextCopy>& OrderTextCopies();

// Entry `index` of the arrays from one record of the page's kind. Number
// columns are read as decimal numbers (0 without digits); the file's size is
// taken from the disk as it is now. Every entry of the
// record kind is written, so a reused array set keeps nothing of an earlier
// upload; the accelerated window's asset GUID is emptied, then set.
void CopyRowToTransferArrays(UploadPageKind kind, TransferWindowKind window, const std::vector<std::string>& row,
                             int index, TransferFileArrays& arrays);

// Every row of the page, in row order (at most kMaxTransferFiles); the count copied.
int CopyRowsToTransferArrays(const UploadPageModel& model, TransferWindowKind window, TransferFileArrays& arrays);

}  // namespace plenk
