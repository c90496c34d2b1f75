#include "download/delivery/DeliveryXml.h"

#include "core/log/Log.h"
#include "core/util/NoSpaceNote.h"
#include "core/util/UniqueFileName.h"
#include "core/util/Utility.h"
#include "platform/fs/PathNames.h"
#include "platform/xml/XmlFile.h"

#include <cerrno>
#include <functional>
#include <unistd.h>

namespace plenk {
namespace {

constexpr const char* kUpdateUnit = "Utility";

}  // namespace

std::string DeliveryXmlFolder(const AgentSettings& settings)
{
    return settings.download_xml_to_asset ? std::string() : settings.download_xml_path;
}

std::string DeliveryXmlPathFor(const AgentSettings& settings, const std::string& mediaPath)
{
    auto slash = mediaPath.rfind('/');
    std::string name = platform::NameAfterLastSlash(mediaPath);
    // Without a folder of its own the XML goes beside the media, never to "/".
    std::string folder = DeliveryXmlFolder(settings);
    if (folder.empty()) folder = mediaPath.substr(0, slash == std::string::npos ? 0 : slash);
    // The generic format drops the media's extension, whatever its length (".wav", ".mpeg", ".m2ts").
    if (settings.download_xml_format == 0) name = WithoutExtension(name);
    return folder + "/" + name + ".xml";
}

std::string DownloadDeliveryXml(const AgentSettings& settings, bool overwrite, int releaseId, int mediaId,
                                const std::string& mediaPath, int metaTypeId, int schemaId, int downloadFormatId,
                                bool* sessionExpired)
{
    return DownloadDeliveryXmlTo(settings, MakeUniqueFileName(DeliveryXmlPathFor(settings, mediaPath), overwrite),
                                 releaseId, mediaId, mediaPath, metaTypeId, schemaId, downloadFormatId,
                                 sessionExpired);
}

std::string DownloadDeliveryXmlTo(const AgentSettings& settings, const std::string& xmlPath, int releaseId,
                                  int mediaId, const std::string& mediaPath, int metaTypeId, int schemaId,
                                  int downloadFormatId, bool* sessionExpired, const DeliveryXmlWriter& write)
{
    const std::string mediaName = platform::NameAfterLastSlash(mediaPath);
    const DeliveryXmlFormat& format = DeliveryXmlFormatFor(settings.download_xml_format);
    WebServiceResult result =
        GetDeliveryXml(format, settings.agent_token,
                       {settings.contact_info_xml, metaTypeId, schemaId, mediaId, releaseId, downloadFormatId},
                       {xmlPath, mediaPath, mediaName, schemaId, write});
    if (sessionExpired) *sessionExpired = result == TokenExpired;
    if (result == Success) return xmlPath;
    WriteLogError("CDLGDOWNLOAD: Failed To Download The File XML!", PLENK_LOCATION("DlgDownload"));
    return {};
}

namespace {

// Loads the delivery XML, lets `change` edit it, saves it back whole. False
// (with `why`) when the file stays as it was: it names what it named before.
bool RewriteDeliveryXml(const std::string& xmlPath, const std::function<void(platform::XmlFile&)>& change,
                        const DeliveryXmlWriter& write, std::string* why)
{
    platform::XmlFile document;
    std::string error;
    if (!document.Load(xmlPath, &error)) {
        WriteLogError("Utility: Unable to update the FileLocation XML Node.", PLENK_LOCATION(kUpdateUnit));
        // One the user removed names nothing any more.
        if (access(xmlPath.c_str(), F_OK) != 0 && errno == ENOENT) return true;
        if (why) *why = "unable to read " + xmlPath + ": " + error;
        return false;
    }
    change(document);
    std::string text;
    if (!document.SaveToText(text, &error) || !WriteDeliveryXmlText(xmlPath, text, write, &error)) {
        const int cause = errno;
        WriteLogFatal("bad hr: -1; error: " + error, PLENK_LOCATION(kUpdateUnit));
        WriteLogError("Utility: An Error occured when try to update FileLocation XML Node.",
                      PLENK_LOCATION(kUpdateUnit));
        if (why) *why = "unable to write " + xmlPath + ": " + error + NoSpaceNote(FolderOfPath(xmlPath), cause);
        return false;
    }
    return true;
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

bool UpdateFileLocationXml(const std::string& xmlPath, const std::string& newMediaPath, const DeliveryXmlWriter& write,
                           std::string* why)
{
    return RewriteDeliveryXml(xmlPath, [&](platform::XmlFile& document) {
        SetFirst(document, "//FileLocation", "No such section in the config file: //FileLocation", newMediaPath);
    }, write, why);
}

bool UpdateIngestRenditionFilename(const AgentSettings& settings, const std::string& xmlPath,
                                   const std::string& location, int /*sdHdTarget*/, const std::string& extension,
                                   const DeliveryXmlWriter& write, std::string* why)
{
    std::string value = location + extension;
    return RewriteDeliveryXml(xmlPath, [&](platform::XmlFile& document) {
        if (settings.download_xml_format == 0) {
            SetFirst(document, "//FileLocation", "No such section in the config file: //FileLocation", value);
        } else if (settings.download_xml_format == 6) {
            pugi::xpath_node_set lists = document.doc().select_nodes("*/IngestRenditionItems");
            if (lists.size() != 1) return;
            for (pugi::xml_node item : lists.first().node().children("IngestRenditionItem")) {
                (void)item;
                if (!document.SelectElement("//Filename"))
                    WriteLogError(
                        "No such section in the config file: IngestRenditionItems/IngestRenditionItem/Filename",
                        PLENK_LOCATION(kUpdateUnit));
                SetFirst(document, "//Filename", "No such section in the config file: Filename.", value);
            }
        }
    }, write, why);
}

}  // namespace plenk
