#pragma once
#include "upload/metadata/AssetMetadata.h"
#include "upload/metadata/TransferFileArrays.h"

#include <optional>
#include <string>

// One file's metadata record filled from the transfer arrays, and its
// lower-camel metadata XML: the asset content of the chunked-HTTP and ZEPH
// manifests and of the socket commit message. `index` is the file's entry in
// the arrays (0 to 99); `assetGuid` is the base of the file name value
// (asset GUID + "." + format).
namespace plenk {

AudioAssetMetadata AudioMetadataValues(const TransferFileArrays& arrays, int index, const std::string& assetGuid);
MusicVideoAssetMetadata MusicVideoMetadataValues(const TransferFileArrays& arrays, int index,
                                                 const std::string& assetGuid);
ImageAssetMetadata ImageMetadataValues(const TransferFileArrays& arrays, int index, const std::string& assetGuid);
DocumentAssetMetadata DocumentMetadataValues(const TransferFileArrays& arrays, int index, const std::string& assetGuid);
DocumentAssetMetadata AdDocumentMetadataValues(const TransferFileArrays& arrays, int index,
                                               const std::string& assetGuid);
AdAudioAssetMetadata AdAudioMetadataValues(const TransferFileArrays& arrays, int index, const std::string& assetGuid);
AdVideoAssetMetadata AdVideoMetadataValues(const TransferFileArrays& arrays, int index, const std::string& assetGuid);
AdImageAssetMetadata AdImageMetadataValues(const TransferFileArrays& arrays, int index, const std::string& assetGuid);

// The asset XML builders: the kind's record filled and built.
std::string BuildAudioAssetXml(const TransferFileArrays& arrays, int index, const std::string& assetGuid);
std::string BuildVideoAssetXml(const TransferFileArrays& arrays, int index, const std::string& assetGuid);
std::string BuildImageAssetXml(const TransferFileArrays& arrays, int index, const std::string& assetGuid);
std::string BuildDocumentAssetXml(const TransferFileArrays& arrays, int index, const std::string& assetGuid);
std::string BuildAdAudioAssetXml(const TransferFileArrays& arrays, int index, const std::string& assetGuid);
std::string BuildAdVideoAssetXml(const TransferFileArrays& arrays, int index, const std::string& assetGuid);
std::string BuildAdImageAssetXml(const TransferFileArrays& arrays, int index, const std::string& assetGuid);
std::string BuildAdDocumentAssetXml(const TransferFileArrays& arrays, int index, const std::string& assetGuid);

// The builder of the file's MetaTypeID (FileMetaTypeIds); nothing when the
// kind is none of the eight.
std::optional<std::string> BuildAssetXml(const TransferFileArrays& arrays, int index, const std::string& assetGuid);

// The kinds callers pass to BuildReleaseTitleXml: an order for accounts of
// the advertising edition, else a release.
inline constexpr int kReleaseTitleKind = 2;
inline constexpr int kOrderTitleKind = 11;

// "<Release>" for kReleaseTitleKind, "<Order>" for any other kind, holding
// "<Title>...</Title>" with the title through EncodeSpecialCharacters, or
// "Unknown" when the title is empty.
std::string BuildReleaseTitleXml(int kind, const std::string& title);

}  // namespace plenk
