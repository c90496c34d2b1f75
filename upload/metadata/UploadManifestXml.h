#pragma once
#include "upload/metadata/TransferFileArrays.h"

#include <string>

// The metadata document of one asset, sent with SaveAssetMetaData:
// "<Upload><Version>1</Version><Assets>" + the asset content + "</Assets></Upload>".
// Each builder takes the file's entry in the arrays (0 to 99). A MetaTypeID the
// builder does not know gives the error line "PLENKUploadProgress: Upload XML
// Generation: Passed an unkown MetaTypeID." and the empty text. The transfer
// windows keep the returned manifest and set their contact text themselves.
namespace plenk {

// The envelope around one asset's content.
std::string UploadManifestXml(const std::string& assetContent);

// Chunked-HTTP and ZEPH paths: the file's lower-camel metadata XML (all eight
// kinds), its file name based on the asset GUID the path made for the file.
std::string BuildUploadManifest(const TransferFileArrays& arrays, int index, const std::string& assetGuid);

// Aspera path: the file's upper-camel element (all eight kinds).
std::string BuildAsperaUploadManifest(const TransferFileArrays& arrays, int index);

// HOLVEN path: the file's upper-camel element (the four release kinds).
std::string BuildHolvenUploadManifest(const TransferFileArrays& arrays, int index, const std::string& assetGuid);

}  // namespace plenk
