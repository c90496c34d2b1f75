#pragma once
#include "tests/upload/metadata/MetadataFixtures.h"
#include "upload/metadata/AssetValues.h"
#include "upload/metadata/UploadManifestXml.h"
#include "upload/metadata/UpperCamelElements.h"

#include <string>

// Every builder as a function of file 0 of the arrays, so the tables name
// what they run; the asset GUID of the HTTP paths is the fixture's.
namespace plenk::test {

using Builder = std::string (*)(const TransferFileArrays&);

// Lower-camel metadata XML (chunked-HTTP and ZEPH content, commit message).
inline std::string LowerAudio(const TransferFileArrays& a) { return BuildAudioAssetXml(a, 0, kAssetGuid); }
inline std::string LowerVideo(const TransferFileArrays& a) { return BuildVideoAssetXml(a, 0, kAssetGuid); }
inline std::string LowerImage(const TransferFileArrays& a) { return BuildImageAssetXml(a, 0, kAssetGuid); }
inline std::string LowerDocument(const TransferFileArrays& a) { return BuildDocumentAssetXml(a, 0, kAssetGuid); }
inline std::string LowerAdAudio(const TransferFileArrays& a) { return BuildAdAudioAssetXml(a, 0, kAssetGuid); }
inline std::string LowerAdVideo(const TransferFileArrays& a) { return BuildAdVideoAssetXml(a, 0, kAssetGuid); }
inline std::string LowerAdImage(const TransferFileArrays& a) { return BuildAdImageAssetXml(a, 0, kAssetGuid); }
inline std::string LowerAdDocument(const TransferFileArrays& a) { return BuildAdDocumentAssetXml(a, 0, kAssetGuid); }

// Upper-camel elements of the Aspera path.
inline std::string AsperaAudio(const TransferFileArrays& a) { return BuildAsperaAudioElement(a, 0); }
inline std::string AsperaVideo(const TransferFileArrays& a) { return BuildAsperaVideoElement(a, 0); }
inline std::string AsperaImage(const TransferFileArrays& a) { return BuildAsperaImageElement(a, 0); }
inline std::string AsperaDocument(const TransferFileArrays& a) { return BuildAsperaDocumentElement(a, 0); }
inline std::string AsperaAdAudio(const TransferFileArrays& a) { return BuildAsperaAdAudioElement(a, 0); }
inline std::string AsperaAdVideo(const TransferFileArrays& a) { return BuildAsperaAdVideoElement(a, 0); }
inline std::string AsperaAdImage(const TransferFileArrays& a) { return BuildAsperaAdImageElement(a, 0); }
inline std::string AsperaAdDocument(const TransferFileArrays& a) { return BuildAsperaAdDocumentElement(a, 0); }

// Upper-camel elements of the HOLVEN path.
inline std::string HolvenAudio(const TransferFileArrays& a) { return BuildHolvenAudioElement(a, 0, kAssetGuid); }
inline std::string HolvenVideo(const TransferFileArrays& a) { return BuildHolvenVideoElement(a, 0, kAssetGuid); }
inline std::string HolvenImage(const TransferFileArrays& a) { return BuildHolvenImageElement(a, 0, kAssetGuid); }
inline std::string HolvenDocument(const TransferFileArrays& a) { return BuildHolvenDocumentElement(a, 0, kAssetGuid); }

// The three manifests.
inline std::string LowerManifest(const TransferFileArrays& a) { return BuildUploadManifest(a, 0, kAssetGuid); }
inline std::string AsperaManifest(const TransferFileArrays& a) { return BuildAsperaUploadManifest(a, 0); }
inline std::string HolvenManifest(const TransferFileArrays& a) { return BuildHolvenUploadManifest(a, 0, kAssetGuid); }

// xmllint's verdict on a document and its answer to an XPath expression.
bool XmlLintAccepts(const std::string& document);
std::string XmlLintXPath(const std::string& document, const std::string& expression);

}  // namespace plenk::test
