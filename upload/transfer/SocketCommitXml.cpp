/*
 * Joins the values of one file's commit into XML text, in a fixed order: ids, extension, contact,
 * release title if wanted, then the media element.
 */
#include "upload/transfer/SocketCommitXml.h"

#include "upload/metadata/AssetValues.h"

namespace plenk {
namespace {

// Null for a kind without an element; the caller must test it before use.
const char* MediaElement(int metaTypeId)
{
    switch (metaTypeId) {
        case kReleaseAudio:
            return "audioAsset";
        case kReleaseVideo:
            return "videoAsset";
        case kReleaseImage:
            return "imageAsset";
        case kReleaseDocument:
            return "documentAsset";
        case kOrderAudio:
            return "adAudioAsset";
        case kOrderVideo:
            return "adVideoAsset";
        case kOrderImage:
            return "adImageAsset";
        case kOrderDocument:
            return "adDocumentAsset";
        default:
            return nullptr;
    }
}

}  // namespace

std::string BuildCommitXml(const TransferFileArrays& arrays, int index, const SocketCommitValues& values)
{
    std::string xml = "<uploadGUID>" + values.uploadGuid + "</uploadGUID><assetGUID>" + values.assetGuid +
                      "</assetGUID><extension>" + values.extension + "</extension><managerContact>" +
                      values.managerContact + "</managerContact>";
    // The advertising flag matters only here; without a release it changes nothing.
    if (values.release) xml += BuildReleaseTitleXml(values.advertising ? kOrderTitleKind : kReleaseTitleKind, values.releaseTitle);
    const char* element = MediaElement(FileMetaTypeId(arrays, index));
    const auto metadata = BuildAssetXml(arrays, index, values.assetGuid);
    // An unknown kind or absent metadata drops just this element, and the text before it is still
    // returned. A kOrderImage file has its metadata wrapped in adImageAsset.
    if (element && metadata) xml += std::string("<") + element + ">" + *metadata + "</" + element + ">";
    return xml;
}

}  // namespace plenk
