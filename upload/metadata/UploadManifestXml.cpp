/*
 * Builds the upload manifest of one file by choosing an element builder from its MetaTypeID and
 * wrapping the result in the common envelope. The three builders differ in where the content comes
 * from: BuildAssetXml makes its own choice and reports an unknown kind through an empty optional,
 * while the Aspera and HOLVEN builders switch over the kind here. A manifest that was built is
 * never empty, because the envelope alone has text, so an empty result marks an unknown kind.
 */
#include "upload/metadata/UploadManifestXml.h"

#include "core/log/Log.h"
#include "upload/metadata/AssetValues.h"
#include "upload/metadata/UpperCamelElements.h"

namespace plenk {

namespace {

const char kUnknownKind[] = "PLENKUploadProgress: Upload XML Generation: Passed an unkown MetaTypeID.";

}  // namespace

// The content is inserted as it stands, so it must already be escaped, well-formed XML.
std::string UploadManifestXml(const std::string& assetContent)
{
    return "<Upload><Version>1</Version><Assets>" + assetContent + "</Assets></Upload>";
}

std::string BuildUploadManifest(const TransferFileArrays& arrays, int index, const std::string& assetGuid)
{
    // The test is whether the optional holds a value, not whether its text is empty.
    if (auto content = BuildAssetXml(arrays, index, assetGuid)) return UploadManifestXml(*content);
    WriteLogError(kUnknownKind, PLENK_LOCATION("DlgUploadProgress"));
    return {};
}

// No GUID is passed in, because the element builders take it from the file's FileAssetGuids entry,
// which must be filled before this call.
std::string BuildAsperaUploadManifest(const TransferFileArrays& arrays, int index)
{
    switch (FileMetaTypeId(arrays, index)) {
        case kReleaseAudio:
            return UploadManifestXml(BuildAsperaAudioElement(arrays, index));
        case kReleaseVideo:
            return UploadManifestXml(BuildAsperaVideoElement(arrays, index));
        case kReleaseImage:
            return UploadManifestXml(BuildAsperaImageElement(arrays, index));
        case kReleaseDocument:
            return UploadManifestXml(BuildAsperaDocumentElement(arrays, index));
        case kOrderAudio:
            return UploadManifestXml(BuildAsperaAdAudioElement(arrays, index));
        case kOrderVideo:
            return UploadManifestXml(BuildAsperaAdVideoElement(arrays, index));
        case kOrderImage:
            return UploadManifestXml(BuildAsperaAdImageElement(arrays, index));
        case kOrderDocument:
            return UploadManifestXml(BuildAsperaAdDocumentElement(arrays, index));
        default:
            WriteLogError(kUnknownKind, PLENK_LOCATION("DlgUploadASPERAProgress"));
            return {};
    }
}

std::string BuildHolvenUploadManifest(const TransferFileArrays& arrays, int index, const std::string& assetGuid)
{
    switch (FileMetaTypeId(arrays, index)) {
        case kReleaseAudio:
            return UploadManifestXml(BuildHolvenAudioElement(arrays, index, assetGuid));
        case kReleaseVideo:
            return UploadManifestXml(BuildHolvenVideoElement(arrays, index, assetGuid));
        case kReleaseImage:
            return UploadManifestXml(BuildHolvenImageElement(arrays, index, assetGuid));
        case kReleaseDocument:
            return UploadManifestXml(BuildHolvenDocumentElement(arrays, index, assetGuid));
        // The four order kinds end here too: kOrderAudio, for example, logs the error and gives
        // the empty text, although the other two builders accept it.
        default:
            WriteLogError(kUnknownKind, PLENK_LOCATION("DlgUploadProgress"));
            return {};
    }
}

}  // namespace plenk
