#pragma once
#include "upload/metadata/editor/MetaDataFileArrays.h"

#include <functional>
#include <string>
#include <vector>

// Which list column fills each record field and receives it back. Columns no
// field names are neither read nor written.
namespace plenk {

template <class Record>
struct TextColumn {
    int column;
    std::string Record::*field;
};

// Release: the text columns in write-back order (the format column is
// written upper-cased; disc and track numbers as "%d").
const std::vector<TextColumn<ReleaseFileMetaData>>& ReleaseTextColumns();
const std::vector<TextColumn<OrderFileMetaData>>& OrderTextColumns();

using ColumnWriter = std::function<void(int column, const std::string& text)>;

// A missing column reads as the empty text.
ReleaseFileMetaData LoadReleaseRow(const std::vector<std::string>& row);
void WriteBackReleaseRow(const ReleaseFileMetaData& file, const ColumnWriter& write);

OrderFileMetaData LoadOrderRow(const std::vector<std::string>& row);
void WriteBackOrderRow(const OrderFileMetaData& file, const ColumnWriter& write);

}  // namespace plenk
