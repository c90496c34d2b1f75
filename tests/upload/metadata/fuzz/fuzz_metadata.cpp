// Random file values through every metadata builder, manifest and release
// element: each result must be a well-formed XML document (checked by
// libxml2) holding exactly one shared flag, whatever bytes the values hold.
#include "core/util/Utility.h"
#include "tests/upload/metadata/MetadataFixtures.h"
#include "upload/metadata/AssetValues.h"
#include "upload/metadata/UploadManifestXml.h"
#include "upload/metadata/UpperCamelElements.h"

#include <cstdlib>
#include <fuzzer/FuzzedDataProvider.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <memory>

using namespace plenk;

namespace {

using Doc = std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)>;

// Hands back an owned document that is not null, because a failed parse aborts and so reaches the
// fuzzer as a crash. The deleter is a function pointer, so it has to be passed whenever a Doc is
// built.
Doc Parse(const std::string& text)
{
    // NONET keeps the parser off the network; the other two only silence messages. No recovery
    // option is set, so malformed text still gives null.
    const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    // The length is passed explicitly, so a zero byte inside a value does not cut the text short
    // before it is checked.
    Doc doc(xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, "UTF-8", options), xmlFreeDoc);
    if (!doc) std::abort();  // a value broke the document
    return doc;
}

// Counts the node, its following siblings and all their descendants; null gives 0. For
// <r><a><isShared/></a></r> the root and a add 0 and the inner element adds 1.
int CountElements(xmlNode* node, const char* name)
{
    int count = 0;
    for (; node; node = node->next) {
        if (node->type == XML_ELEMENT_NODE && xmlStrcmp(node->name, BAD_CAST name) == 0) ++count;
        count += CountElements(node->children, name);
    }
    return count;
}

// A null sharedName asks for well-formedness alone. Otherwise a missing flag aborts just as a
// doubled one does.
void CheckDocument(const std::string& text, const char* sharedName)
{
    Doc doc = Parse(text);
    if (sharedName && CountElements(xmlDocGetRootElement(doc.get()), sharedName) != 1) std::abort();
}

std::string TextOf(const std::string& document)
{
    Doc doc = Parse(document);
    xmlChar* content = xmlNodeGetContent(xmlDocGetRootElement(doc.get()));
    // Copied before xmlFree releases the buffer that libxml2 allocated.
    std::string text = content ? reinterpret_cast<const char*>(content) : "";
    xmlFree(content);
    return text;
}

// The index drawn further down runs from 0 to 7, so its range has to change together with this
// list.
constexpr int kKinds[] = {kReleaseAudio, kReleaseVideo, kReleaseImage, kReleaseDocument,
                          kOrderAudio,   kOrderVideo,   kOrderImage,   kOrderDocument};

}  // namespace

// Values are drawn in a fixed order, so the same bytes replay the same case. Once the input runs
// out, strings come back empty and integers take their minimum, so short inputs still run to the
// end.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    // Shared by all runs in the process. Slot i gets new values before a builder reads it, while
    // slots filled by earlier inputs keep their old ones.
    static auto arrays = std::make_unique<TransferFileArrays>();
    const int i = input.ConsumeIntegralInRange(0, kMaxTransferFiles - 1);
    for (auto field : test::kEveryTextArray) ((*arrays).*field)[i] = input.ConsumeRandomLengthString(64);
    arrays->FileDiscNumbers[i] = input.ConsumeIntegral<std::int32_t>();
    arrays->FileTrackNumbers[i] = input.ConsumeIntegral<std::int32_t>();
    const std::string guid = input.ConsumeRandomLengthString(40);
    const std::string title = input.ConsumeRandomLengthString(64);

    // Every lower-camel fragment, upper-camel element and release element, in a root.
    const auto inRoot = [](const std::string& x) { return "<r>" + x + "</r>"; };
    // These fragments get a root added because a document needs exactly one. The list is built in
    // full before the first check.
    for (const auto& xml : {BuildAudioAssetXml(*arrays, i, guid), BuildVideoAssetXml(*arrays, i, guid),
                            BuildImageAssetXml(*arrays, i, guid), BuildDocumentAssetXml(*arrays, i, guid),
                            BuildAdAudioAssetXml(*arrays, i, guid), BuildAdVideoAssetXml(*arrays, i, guid),
                            BuildAdImageAssetXml(*arrays, i, guid), BuildAdDocumentAssetXml(*arrays, i, guid)})
        CheckDocument(inRoot(xml), "isShared");
    // No root is added here, so each result must already be a complete element.
    for (const auto& xml : {BuildAsperaAudioElement(*arrays, i), BuildAsperaVideoElement(*arrays, i),
                            BuildAsperaImageElement(*arrays, i), BuildAsperaDocumentElement(*arrays, i),
                            BuildAsperaAdAudioElement(*arrays, i), BuildAsperaAdVideoElement(*arrays, i),
                            BuildAsperaAdImageElement(*arrays, i), BuildAsperaAdDocumentElement(*arrays, i),
                            BuildHolvenAudioElement(*arrays, i, guid), BuildHolvenVideoElement(*arrays, i, guid),
                            BuildHolvenImageElement(*arrays, i, guid), BuildHolvenDocumentElement(*arrays, i, guid)})
        CheckDocument(xml, "IsShared");
    for (const auto& xml : {BuildReleaseTitleXml(input.ConsumeIntegral<int>(), title), BuildReleaseElement(title),
                            BuildHolvenReleaseElement(title)})
        CheckDocument(xml, nullptr);

    // The manifests, with the kind as given and with each known kind.
    const auto checkManifests = [&] {
        // An empty manifest is accepted and skipped, since Parse would abort on empty text.
        for (const auto& [xml, shared] : {std::pair{BuildUploadManifest(*arrays, i, guid), "isShared"},
                                          std::pair{BuildAsperaUploadManifest(*arrays, i), "IsShared"},
                                          std::pair{BuildHolvenUploadManifest(*arrays, i, guid), "IsShared"}})
            if (!xml.empty()) CheckDocument(xml, shared);
    };
    checkManifests();
    // One known kind is drawn per input and overwrites the random one in the same slot, so the
    // second pass differs from the first only in the kind.
    arrays->FileMetaTypeIds[i] = std::to_string(kKinds[input.ConsumeIntegralInRange(0, 7)]);
    checkManifests();

    // The escape forms agree on the text a reader gets back.
    const std::string text = input.ConsumeRemainingBytesAsString();
    const std::string asContent = TextOf(inRoot(EscapeXml(text, XmlTextForm::Content)));
    // The CDATA marks are added by hand, so a "]]>" in the text would close the section early if
    // EscapeXml let it through as it is.
    if (asContent != TextOf("<r><![CDATA[" + EscapeXml(text, XmlTextForm::CData) + "]]></r>")) std::abort();
    if (asContent != TextOf(inRoot(EscapeXml(text, XmlTextForm::QuotedContent)))) std::abort();
    return 0;
}
