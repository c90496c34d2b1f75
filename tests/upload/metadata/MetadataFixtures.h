#pragma once
#include "upload/metadata/TransferFileArrays.h"

#include <memory>
#include <string>

namespace plenk::test {

constexpr char kAssetGuid[] = "6F9619FF-8B86-D011-B42D-00C04FC964FF";

// Entry `index` of every array empty, except the kind, format and asset GUID.
void FillEmptyFile(TransferFileArrays& arrays, int index, int metaTypeId, const std::string& format);

// Entry `index` of every array (release and order ones alike) holding a value.
void FillEveryValue(TransferFileArrays& arrays, int index, int metaTypeId, const std::string& format);

std::unique_ptr<TransferFileArrays> NewArrays();

}  // namespace plenk::test
