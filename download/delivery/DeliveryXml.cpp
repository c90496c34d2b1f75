#include "delivery/DeliveryXml.h"

#include "fs/AtomicFile.h"
#include "log/Log.h"
#include "util/Utility.h"
#include "xml/XmlFile.h"

#include <functional>
#include <sys/stat.h>

namespace plenk {
namespace {

constexpr const char* kUnit = "WebServicesDownload";
constexpr const char* kUpdateUnit = "Utility";
// The service's namespace: the envelope's start tag as the service writes it.
constexpr const char* kEnvelopeStart = "<string xmlns=\"http://services.plenk.test/\">";

constexpr const char* kAssetFailed = "WEBSERVICES: HTTPGET Failed on GetAssetXml";
constexpr const char* kAssetError = "WEBSERVICES: HTTPGET on GetAssetXml returned an Error!";

const DeliveryXmlFormat kFormats[] = {
    {0, "GetAssetXml", "GetAssetXml", nullptr, false, true, false, kAssetFailed, kAssetError},
    {1, "GetFlipFactoryAssetXml", "GetFlipFactoryAssetXml", "//FILE_NAME", false, false, false, kAssetFailed, kAssetError},
    {2, "GetHarrisAutomationAssetXml", "GetHarrisAutomationAssetXml", "//FILE_NAME", true, false, false, kAssetFailed, kAssetError},
    {3, "GetHarrisAutomationOriginalAssetXml", "GetHarrisAutomationOriginalAssetXml", nullptr, false, false, true, kAssetFailed, kAssetError},
    {4, "GetAvidAutomationAssetXml", "GetAvidAutomationAssetXml", "//aaFilename", false, false, false, kAssetFailed, kAssetError},
    {5, "GetComcastAssetXml", "GetComcastAssetXml", "//MediaFileName", false, false, false,
     "WEBSERVICES: HTTPGET Failed on GetComcastAssetXml", "WEBSERVICES: HTTPGET on GetComcastAssetXml returned an Error!"},
    {6, "GetMtvAliasAssetXml", "GetComcastAssetXml", nullptr, false, false, false,
     "WEBSERVICES: HTTPGET Failed on GetComcastAssetXml", "WEBSERVICES: HTTPGET on GetComcastAssetXml returned an Error!"},
    {7, "GetBXFNBCAssetXml", "GetBXFNBCAssetXml", nullptr, false, false, false,
     "WEBSERVICES: HTTPGET Failed on RequestBXFXML", "WEBSERVICES: HTTPGET on RequestBXFXML returned an Error!"},
    {8, "GetBXFAssetXml", "GetBXFAssetXml", "//PathName", false, false, false,
     "WEBSERVICES: HTTPGET Failed on RequestBXFXML", "WEBSERVICES: HTTPGET on RequestBXFXML returned an Error!"},
    {9, "GetTurnerAssetXml", "GetTurnerAssetXml", nullptr, false, false, false,
     "WEBSERVICES: HTTPGET Failed on RequestTurnerXML", "WEBSERVICES: HTTPGET on RequestTurnerXML returned an Error!"},
    {10, "GetScrippsAssetXml", "GetScrippsAssetXml", "//FILE_NAME", false, false, false, kAssetFailed, kAssetError},
};

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to)
{
    size_t at = 0;
    while ((at = text.find(from, at)) != std::string::npos) {
        text.replace(at, from.size(), to);
        at += to.size();
    }
    return text;
}

bool EntryExists(const std::string& path)
{
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

int WriteRawText(const DeliveryXmlFormat& format, const std::string& prepared, const std::string& xmlPath)
{
    std::string text = ReplaceAll(ReplaceAll(prepared, kEnvelopeStart, ""), "</string>", "");
    if (text.find("<Error>") != std::string::npos) return 0;
    // A new file each time: never appended to what an earlier delivery left.
    std::string error;
    if (!platform::WriteFileAtomically(xmlPath, text, &error)) {
        WriteLogError(std::string(format.writeFailedText) + " (" + error + ")", PLENK_LOCATION(kUnit));
        return 0;
    }
    return 1;
}

}  // namespace

const DeliveryXmlFormat& DeliveryXmlFormatFor(int code)
{
    for (const auto& format : kFormats)
        if (format.code == code) return format;
    return kFormats[0];
}

std::string PrepareDeliveryReply(const std::string& reply)
{
    return ReplaceAll(ReplaceAll(reply, "&lt;", "<"), "&gt;", ">");
}

std::string InsertFileLocationXml(const std::string& text, const std::string& mediaPath, int schemaId)
{
    std::string closing = schemaId == 0 ? "</Audio>" : "</Video>";
    auto tail = text.find(closing);
    if (tail == std::string::npos) return text.substr(0, 0);  // no asset: nothing that loads
    auto gfx = text.find("</PrimaryGfx>");
    // Without a primary image the location goes just before the closing tag.
    auto headEnd = gfx != std::string::npos && gfx < tail ? gfx + 13 : tail;
    return text.substr(0, headEnd) + "\n\t<FileLocation>" + EscapeXmlText(mediaPath) + "</FileLocation>\n" +
           text.substr(tail);
}

int WriteDeliveryXml(const DeliveryXmlFormat& format, const std::string& reply, const DeliveryXmlTarget& target)
{
    std::string prepared = PrepareDeliveryReply(reply);
    if (format.appendsRawText) return WriteRawText(format, prepared, target.xmlPath);
    if (prepared.find("<Error>") != std::string::npos) return 0;

    std::string text = prepared;
    if (format.insertsFileLocation && prepared.find("<Order>") == std::string::npos)
        text = InsertFileLocationXml(prepared, target.mediaPath, target.schemaId);

    platform::XmlFile document;
    if (!document.LoadText(text)) {
        WriteLogError(format.writeFailedText, PLENK_LOCATION(kUnit));
        return 0;
    }
    if (format.fileNameXPath) {
        pugi::xml_node element = document.SelectElement(format.fileNameXPath);
        if (!element) {
            WriteLogError(std::string("No such section in the config file: ") + format.fileNameXPath, PLENK_LOCATION(kUnit));
            if (format.missingElementFails) {
                WriteLogFatal(std::string("WEBSERVICES: Failed on call to ") + format.operation + "!", PLENK_LOCATION(kUnit));
                return 0;
            }
        } else {
            platform::SetElementText(element, target.mediaFileName);
        }
    }
    std::string error;
    if (!document.Save(target.xmlPath, &error)) {
        WriteLogError(std::string(format.writeFailedText) + " (" + error + ")", PLENK_LOCATION(kUnit));
        return 0;
    }
    return 1;
}

std::string MakeUniqueFileName(const std::string& path, bool overwrite)
{
    if (overwrite || !EntryExists(path)) return path;
    auto slash = path.rfind('/');
    auto dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) dot = path.size();
    std::string base = path.substr(0, dot), extension = path.substr(dot);
    for (long n = 1;; ++n) {
        std::string candidate = base + "(" + std::to_string(n) + ")" + extension;
        if (!EntryExists(candidate)) return candidate;
    }
}

std::string DeliveryXmlPathFor(const AgentSettings& settings, const std::string& mediaPath)
{
    auto slash = mediaPath.rfind('/');
    std::string name = slash == std::string::npos ? mediaPath : mediaPath.substr(slash + 1);
    std::string folder = settings.download_xml_to_asset ? mediaPath.substr(0, slash == std::string::npos ? 0 : slash)
                                                        : settings.download_xml_path;
    if (settings.download_xml_format == 0)
        name = name.size() > 4 ? name.substr(0, name.size() - 4) : std::string();
    return folder + "/" + name + ".xml";
}

namespace {

// Loads the delivery XML, lets `change` edit it, saves it back.
void RewriteDeliveryXml(const std::string& xmlPath, const std::function<void(platform::XmlFile&)>& change)
{
    platform::XmlFile document;
    if (!document.Load(xmlPath)) {
        WriteLogError("Utility: Unable to update the FileLocation XML Node.", PLENK_LOCATION(kUpdateUnit));
        return;
    }
    change(document);
    std::string error;
    if (!document.Save(xmlPath, &error)) {
        WriteLogFatal("bad hr: -1; error: " + error, PLENK_LOCATION(kUpdateUnit));
        WriteLogError("Utility: An Error occured when try to update FileLocation XML Node.", PLENK_LOCATION(kUpdateUnit));
    }
}

void SetFirst(platform::XmlFile& document, const char* xpath, const std::string& missingText, const std::string& value)
{
    pugi::xml_node node = document.SelectElement(xpath);
    if (!node)
        WriteLogError(missingText, PLENK_LOCATION(kUpdateUnit));
    else
        platform::SetElementText(node, value);
}

}  // namespace

void UpdateFileLocationXml(const AgentSettings& settings, const std::string& oldMediaPath, const std::string& newMediaPath)
{
    RewriteDeliveryXml(DeliveryXmlPathFor(settings, oldMediaPath), [&](platform::XmlFile& document) {
        SetFirst(document, "//FileLocation", "No such section in the config file: //FileLocation", newMediaPath);
    });
}

void UpdateIngestRenditionFilename(const AgentSettings& settings, const std::string& xmlPath,
                                   const std::string& location, int /*sdHdTarget*/, const std::string& extension)
{
    std::string value = location + extension;
    RewriteDeliveryXml(xmlPath, [&](platform::XmlFile& document) {
        if (settings.download_xml_format == 0) {
            SetFirst(document, "//FileLocation", "No such section in the config file: //FileLocation", value);
        } else if (settings.download_xml_format == 6) {
            pugi::xpath_node_set lists = document.doc().select_nodes("*/IngestRenditionItems");
            if (lists.size() != 1) return;
            for (pugi::xml_node item : lists.first().node().children("IngestRenditionItem")) {
                (void)item;
                if (!document.SelectElement("//Filename"))
                    WriteLogError("No such section in the config file: IngestRenditionItems/IngestRenditionItem/Filename",
                                  PLENK_LOCATION(kUpdateUnit));
                SetFirst(document, "//Filename", "No such section in the config file: Filename.", value);
            }
        }
    });
}

}  // namespace plenk
