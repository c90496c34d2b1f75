#pragma once
#include "upload/metadata/editor/MetaDataFileArrays.h"

#include <string>
#include <vector>

namespace plenk::test {

// Order files that pass every check of their pane.
inline OrderFileMetaData OrderVideoSpot(const std::string& isci)
{
    OrderFileMetaData file;
    file.MetaTypeID = "16";
    file.AdId = isci;
    file.Brand = "Brand";
    file.SpotTitle = "Spot " + isci;
    file.OrderNumber = "42";
    file.Length = "30";
    file.FrameRate = "29.97";
    file.ClosedCaption = "No";
    file.AudioConfig = "Stereo";
    file.VideoFormat = "NTSC HD";
    file.StartOfMessage = "01:00:10:05";
    file.IsShared = "1";
    return file;
}

inline OrderFileMetaData OrderFile(const char* metaTypeId, const std::string& title)
{
    OrderFileMetaData file;
    file.MetaTypeID = metaTypeId;
    file.Title = title;
    file.SpotTitle = title;
    file.AdId = "AD" + std::to_string(title.size());
    file.IsShared = "1";
    return file;
}

// Loads the files as the order page does: one-file mode starts on `selected`
// (-1: several-files mode over all of them).
inline void LoadOrderFiles(OrderMetaDataFileArrays& arrays, std::vector<OrderFileMetaData> files, int selected)
{
    for (auto& file : files) arrays.Add(std::move(file), arrays.FileCount);
    arrays.OneFileMode = selected >= 0;
    arrays.SelectedRow = selected >= 0 ? selected : 0;
    arrays.CountMetaTypes();
}

}  // namespace plenk::test
