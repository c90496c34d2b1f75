#pragma once
#include "upload/metadata/TransferFileArrays.h"

#include <string>

// The upper-camel asset elements of the Aspera and HOLVEN manifests and their
// release elements. Each writer reads entry `index` (0 to 99) of the arrays.
// The two paths differ on purpose, as the service reads them: which values go
// through EncodeSpecialCharacters, the ArtistType, RightsSociety and
// ClosedCaption forms, the "CopyRight" names and the HOLVEN frame rate.
// The FileName element is the file-name base, "." and the format text; the
// base is the file's asset GUID.
namespace plenk {

// Aspera path, all eight kinds; the base is FileAssetGuids[index].
std::string BuildAsperaAudioElement(const TransferFileArrays& arrays, int index);
std::string BuildAsperaVideoElement(const TransferFileArrays& arrays, int index);
std::string BuildAsperaImageElement(const TransferFileArrays& arrays, int index);
std::string BuildAsperaDocumentElement(const TransferFileArrays& arrays, int index);
std::string BuildAsperaAdAudioElement(const TransferFileArrays& arrays, int index);
std::string BuildAsperaAdVideoElement(const TransferFileArrays& arrays, int index);
std::string BuildAsperaAdImageElement(const TransferFileArrays& arrays, int index);
std::string BuildAsperaAdDocumentElement(const TransferFileArrays& arrays, int index);

// HOLVEN path, the four release kinds; the base is the asset GUID the path
// made for the file.
std::string BuildHolvenAudioElement(const TransferFileArrays& arrays, int index, const std::string& assetGuid);
std::string BuildHolvenVideoElement(const TransferFileArrays& arrays, int index, const std::string& assetGuid);
std::string BuildHolvenImageElement(const TransferFileArrays& arrays, int index, const std::string& assetGuid);
std::string BuildHolvenDocumentElement(const TransferFileArrays& arrays, int index, const std::string& assetGuid);

// "<Release><Title>title</Title></Release>", "Unknown" for an empty title;
// the Aspera path sends the title as stored whatever the kind of upload, the
// HOLVEN path through EncodeSpecialCharacters.
std::string BuildReleaseElement(const std::string& title);
std::string BuildHolvenReleaseElement(const std::string& title);

}  // namespace plenk
