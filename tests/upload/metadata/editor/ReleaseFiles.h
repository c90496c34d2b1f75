/*
 * Builds release files that already carry a kind id, title, artist and share flag, and appends
 * them to the arrays, so a test sets only the values it is about.
 */
#pragma once
#include "upload/metadata/editor/MetaDataFileArrays.h"

#include <string>

namespace plenk::test {

// A release file of one kind with the fields every check wants filled.
inline ReleaseFileMetaData ReleaseFile(MetaKind kind, const std::string& title)
{
    ReleaseFileMetaData file;
    const MetaTypeIds& ids = kReleaseMetaTypeIds;
    // A kind other than audio, video or image ends up as a document.
    const int id = kind == MetaKind::Audio   ? ids.audio
                   : kind == MetaKind::Video ? ids.video
                   : kind == MetaKind::Image ? ids.image
                                             : ids.document;
    file.MetaTypeID = std::to_string(id);
    file.Title = title;
    file.Artist = "Artist";
    file.IsShared = "1";
    return file;
}

inline void AddFile(MetaDataFileArrays& arrays, ReleaseFileMetaData file)
{
    // The count before adding serves as the list row, so row and array position agree.
    arrays.Add(std::move(file), arrays.FileCount);
}

}  // namespace plenk::test
