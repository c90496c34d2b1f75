/*
 * Fetches the XML that goes with a delivery, puts it next to the media or in a folder of its own,
 * and edits it later when the media gets another path. The path returned by the fetch is the
 * handle for the edits, because the name may have been made unique. Both edits go through
 * RewriteDeliveryXml, which loads the file, changes it in memory and writes it back. Causes of
 * failure travel in errno beside the error text, so errno is saved before anything else can change
 * it.
 */
#include "download/delivery/DeliveryXml.h"

#include "core/log/Log.h"
#include "core/util/NoSpaceNote.h"
#include "core/util/UniqueFileName.h"
#include "core/util/Utility.h"
#include "platform/fs/AtomicFile.h"
#include "platform/fs/PathNames.h"
#include "platform/xml/XmlFile.h"

#include <cerrno>
#include <cstring>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace plenk {
namespace {

constexpr const char* kUpdateUnit = "Utility";

// A delivery XML the service answered whose file could not be written.
struct XmlWriteFailure {
    bool failed = false;
    std::string why;
    int cause = 0;
};

// Why the answered XML is not at `xmlPath`: its folder gone (removed, say,
// while the program did not run), or the write's own reason.
std::string NotWritten(const std::string& xmlPath, const XmlWriteFailure& failure)
{
    const std::string folder = FolderOfPath(xmlPath);
    struct stat st {};
    // Just ENOENT counts as a missing folder. Any other stat failure, such as a denied search,
    // falls through to the last message, which gives the write's own reason.
    if (stat(folder.c_str(), &st) != 0 && errno == ENOENT)
        return "its folder " + folder + " is missing: " + xmlPath + " is not written";
    if (stat(folder.c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
        return folder + " is no folder: " + xmlPath + " is not written";
    // The writer's text wins; strerror of the saved errno fills in when the writer gave none.
    return "it cannot be written to " + xmlPath + ": " +
           (failure.why.empty() ? std::strerror(failure.cause) : failure.why) + NoSpaceNote(folder, failure.cause);
}

}  // namespace

// An empty result tells DeliveryXmlPathFor to use the media's folder, so an empty
// download_xml_path has the same effect as download_xml_to_asset.
std::string DeliveryXmlFolder(const AgentSettings& settings)
{
    return settings.download_xml_to_asset ? std::string() : settings.download_xml_path;
}

std::string DeliveryXmlPathFor(const AgentSettings& settings, const std::string& mediaPath)
{
    // With no XML folder set, "/media/Song.wav" has its last slash at 6, so the folder is "/media"
    // and the result "/media/Song.xml" in format 0, or "/media/Song.wav.xml" in the others.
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
    // The unique name is settled before the fetch and passed down as a fixed path, so the path
    // returned on success is the one that was written.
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
    // A reply that came and could not be written is no failed download: the log says what failed.
    XmlWriteFailure failure;
    // Wraps whichever write is used so that its failure is remembered here. GetDeliveryXml hands
    // back just a result code, which could not tell a refused request from a reply that did not
    // reach the disk.
    const DeliveryXmlWriter writer = [&](const std::string& text, std::string* error) {
        std::string why;
        const bool written = write ? write(text, &why) : platform::WriteFileAtomically(xmlPath, text, &why);
        // errno is read right after the write, because the string copies below may change it, and
        // is put back before returning so that the caller of this writer sees the write's own
        // cause.
        const int cause = errno;
        if (!written) failure = {true, why, cause};
        if (error) *error = why;
        errno = cause;
        return written;
    };
    WebServiceResult result =
        GetDeliveryXml(format, settings.agent_token,
                       {settings.contact_info_xml, metaTypeId, schemaId, mediaId, releaseId, downloadFormatId},
                       {xmlPath, mediaPath, mediaName, schemaId, writer});
    // Set on each call, to false as well, so a flag left over from an earlier fetch cannot be
    // mistaken for this one's answer.
    if (sessionExpired) *sessionExpired = result == TokenExpired;
    if (result == Success) return xmlPath;
    if (failure.failed)
        WriteLogError("CDLGDOWNLOAD: The delivery XML was answered, but " + NotWritten(xmlPath, failure),
                      PLENK_LOCATION("DlgDownload"));
    else
        WriteLogError("CDLGDOWNLOAD: Failed To Download The File XML!", PLENK_LOCATION("DlgDownload"));
    return {};
}

namespace {

// Loads the delivery XML, lets `change` edit it, saves it back whole. False
// (with `why`) when the file stays as it was: it names what it named before.
bool RewriteDeliveryXml(const std::string& xmlPath, const std::function<void(platform::XmlFile&)>& change,
                        const DeliveryXmlWriter& write, std::string* why)
{
    // Loading, editing and writing are separate steps, and the file on disk is not touched until
    // the last one. A failure to load or to turn the document into text therefore leaves the old
    // content in place.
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
    // The order matters: when SaveToText fails, the write is skipped, so incomplete text never
    // replaces the file.
    if (!document.SaveToText(text, &error) || !WriteDeliveryXmlText(xmlPath, text, write, &error)) {
        // Taken before the log calls, which may change errno; NoSpaceNote needs the original
        // cause.
        const int cause = errno;
        WriteLogFatal("bad hr: -1; error: " + error, PLENK_LOCATION(kUpdateUnit));
        WriteLogError("Utility: An Error occured when try to update FileLocation XML Node.",
                      PLENK_LOCATION(kUpdateUnit));
        if (why) *why = "unable to write " + xmlPath + ": " + error + NoSpaceNote(FolderOfPath(xmlPath), cause);
        return false;
    }
    return true;
}

// A missing element is logged and otherwise ignored. The rewrite still goes on and can return
// true, since a document without the element does not name the old place either.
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
    // Joined without a separator, so the extension must bring its own dot: "/v/Spot" and ".mxf"
    // give "/v/Spot.mxf".
    std::string value = location + extension;
    return RewriteDeliveryXml(xmlPath, [&](platform::XmlFile& document) {
        // Formats other than 0 and 6 have no element to change here, yet the document is still
        // loaded and written back, so read and write errors are reported for them too.
        if (settings.download_xml_format == 0) {
            SetFirst(document, "//FileLocation", "No such section in the config file: //FileLocation", value);
        } else if (settings.download_xml_format == 6) {
            pugi::xpath_node_set lists = document.doc().select_nodes("*/IngestRenditionItems");
            // The query finds lists directly below the root element. With none, or more than one,
            // the document is left unedited, and the return ends just this edit, not the rewrite.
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
