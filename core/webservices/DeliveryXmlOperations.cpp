/*
 * Fetches the metadata document that goes with a delivered media file, adapts it to one of the
 * broadcast formats and writes it out. A caller picks a row with DeliveryXmlFormatFor and hands it
 * to GetDeliveryXml, which sends one GET and passes the reply to WriteDeliveryXml. There the row's
 * flags choose the path: raw text with the envelope cut away, or an XML document that may gain a
 * FileLocation or have its file name set. Both paths turn away an error reply before anything is
 * written and end in WriteDeliveryXmlText. No state is kept between calls.
 */
#include "core/webservices/DeliveryXmlOperations.h"

#include "core/log/Log.h"
#include "core/util/Utility.h"
#include "core/webservices/WebServiceFrame.h"
#include "platform/fs/AtomicFile.h"
#include "platform/xml/XmlFile.h"

namespace plenk {
namespace {

#define DX_LOCATION PLENK_LOCATION("WebServicesDownload")

// Three texts serve a row: "Failed" is logged when the request fails, "returned an Error" when the
// document does not load or cannot be written, and the "Failed on call" text when an exception
// ends the operation or a required element is missing.
constexpr const char* kAssetFailed = "WEBSERVICES: HTTPGET Failed on GetAssetXml";
constexpr const char* kAssetError = "WEBSERVICES: HTTPGET on GetAssetXml returned an Error!";
constexpr const char* kComcastFailed = "WEBSERVICES: HTTPGET Failed on GetComcastAssetXml";
constexpr const char* kComcastError = "WEBSERVICES: HTTPGET on GetComcastAssetXml returned an Error!";
constexpr const char* kComcastCatch = "WEBSERVICES: Failed on call to GetComcastAssetXml!";
constexpr const char* kBxfFailed = "WEBSERVICES: HTTPGET Failed on RequestBXFXML";
constexpr const char* kBxfError = "WEBSERVICES: HTTPGET on RequestBXFXML returned an Error!";
constexpr const char* kBxfCatch = "WEBSERVICES: Failed on call to RequestBXFXML!";

// Rows are found by code, not by position, but the generic row must stay first because unknown
// codes fall back to it. Code 6 asks the service for the same operation as code 5, yet has no
// XPath, so no file name is set in its document.
const DeliveryXmlFormat kFormats[] = {
    {0, "GetAssetXml", "GetAssetXml", nullptr, false, true, false, false, kAssetFailed, kAssetError,
     "WEBSERVICES: Failed on call to GetAssetXml!"},
    {1, "GetFlipFactoryAssetXml", "GetFlipFactoryAssetXml", "//FILE_NAME", false, false, false, true, kAssetFailed,
     kAssetError, "WEBSERVICES: Failed on call to GetFlipFactoryAssetXml!"},
    {2, "GetHarrisAutomationAssetXml", "GetHarrisAutomationAssetXml", "//FILE_NAME", true, false, false, true,
     kAssetFailed, kAssetError, "WEBSERVICES: Failed on call to GetHarrisAutomationAssetXml!"},
    {3, "GetHarrisAutomationOriginalAssetXml", "GetHarrisAutomationOriginalAssetXml", nullptr, false, false, true, true,
     kAssetFailed, kAssetError, "WEBSERVICES: Failed on call to GetHarrisAutomationOriginalAssetXml!"},
    {4, "GetAvidAutomationAssetXml", "GetAvidAutomationAssetXml", "//aaFilename", false, false, false, true,
     kAssetFailed, kAssetError, "WEBSERVICES: Failed on call to GetAvidAutomationAssetXml!"},
    {5, "GetComcastAssetXml", "GetComcastAssetXml", "//MediaFileName", false, false, false, true, kComcastFailed,
     kComcastError, kComcastCatch},
    {6, "GetMtvAliasAssetXml", "GetComcastAssetXml", nullptr, false, false, false, true, kComcastFailed, kComcastError,
     kComcastCatch},
    {7, "GetBXFNBCAssetXml", "GetBXFNBCAssetXml", nullptr, false, false, false, true, kBxfFailed, kBxfError, kBxfCatch},
    {8, "GetBXFAssetXml", "GetBXFAssetXml", "//PathName", false, false, false, true, kBxfFailed, kBxfError, kBxfCatch},
    {9, "GetTurnerAssetXml", "GetTurnerAssetXml", nullptr, false, false, false, true,
     "WEBSERVICES: HTTPGET Failed on RequestTurnerXML", "WEBSERVICES: HTTPGET on RequestTurnerXML returned an Error!",
     "WEBSERVICES: Failed on call to RequestTurnerXML!"},
    {10, "GetScrippsAssetXml", "GetScrippsAssetXml", "//FILE_NAME", false, false, false, true, kAssetFailed,
     kAssetError, "WEBSERVICES: Failed on call to GetScrippsAssetXml!"},
};

// `what` must not be empty: find would match at 0 for ever. Each search starts again from the
// beginning, so a match formed when an erase joins two pieces goes too: "ab" taken out of "aabb"
// leaves nothing.
std::string RemoveAll(std::string text, const std::string& what)
{
    for (size_t at; (at = text.find(what)) != std::string::npos;) text.erase(at, what.size());
    return text;
}

// An error reply writes nothing; an expired session is told apart, so the
// delivery can ask again after the next log-in.
int RefusedResult(const std::string& text)
{
    // Other codes come back from ErrorCodeResult as Failure, which GetDeliveryXml uses for a call
    // without a reply, so they become ErrorReply here.
    return ErrorCodeResult(text) == TokenExpired ? TokenExpired : ErrorReply;
}

int WriteRawText(const DeliveryXmlFormat& format, const std::string& prepared, const DeliveryXmlTarget& target)
{
    std::string envelopeStart = std::string("<string xmlns=\"") + kServiceNamespace + "\">";
    // This path never parses the text: what remains without the envelope is written as it stands,
    // well formed or not.
    std::string text = RemoveAll(RemoveAll(prepared, envelopeStart), "</string>");
    if (IsErrorReply(text)) return RefusedResult(text);
    // A new file each time: never appended to what an earlier delivery left.
    std::string error;
    if (!WriteDeliveryXmlText(target.xmlPath, text, target.write, &error)) {
        WriteLogError(std::string(format.writeFailedText) + " (" + error + ")", DX_LOCATION);
        return ErrorReply;
    }
    return Success;
}

}  // namespace

bool WriteDeliveryXmlText(const std::string& path, const std::string& text, const DeliveryXmlWriter& write,
                          std::string* error)
{
    // An empty std::function tests false, so the atomic file write is the default; with a writer
    // set, `path` is ignored.
    return write ? write(text, error) : platform::WriteFileAtomically(path, text, error);
}

const DeliveryXmlFormat& DeliveryXmlFormatFor(int code)
{
    for (const auto& format : kFormats)
        if (format.code == code) return format;
    return kFormats[0];
}

std::string InsertFileLocationXml(const std::string& text, const std::string& mediaPath, int schemaId)
{
    // Any schema other than 0 is treated as video.
    std::string closing = schemaId == 0 ? "</Audio>" : "</Video>";
    auto tail = text.find(closing);
    if (tail == std::string::npos) return text.substr(0, 0);  // no asset: nothing that loads
    auto gfx = text.find("</PrimaryGfx>");
    // Without a primary image the location goes just before the closing tag.
    auto headEnd = gfx != std::string::npos && gfx < tail ? gfx + 13 : tail;
    // 13 is the length of the PrimaryGfx end tag. With that tag at 20 and the closing tag at 36,
    // headEnd is 33 and the characters 33 to 35 are dropped. The path is escaped because an "&" in
    // it would otherwise read as the start of an entity.
    return text.substr(0, headEnd) + "\n\t<FileLocation>" + EscapeXmlText(mediaPath) + "</FileLocation>\n" +
           text.substr(tail);
}

int WriteDeliveryXml(const DeliveryXmlFormat& format, const std::string& reply, const DeliveryXmlTarget& target)
{
    // Unwrapping comes first because the searches for the Order tag and the asset's closing tag
    // know only bare "<" and ">".
    std::string prepared = UnwrapReply(reply);
    if (format.appendsRawText) return WriteRawText(format, prepared, target);
    if (IsErrorReply(prepared)) return RefusedResult(prepared);

    std::string text = prepared;
    // A document with an Order element keeps its text unchanged. The insertion edits text, so it
    // has to come before the load.
    if (format.insertsFileLocation && prepared.find("<Order>") == std::string::npos)
        text = InsertFileLocationXml(prepared, target.mediaPath, target.schemaId);

    platform::XmlFile document;
    if (!document.LoadText(text)) {
        WriteLogError(format.writeFailedText, DX_LOCATION);
        return ErrorReply;
    }
    if (format.fileNameXPath) {
        pugi::xml_node element = document.SelectElement(format.fileNameXPath);
        if (!element) {
            WriteLogError(std::string("No such section in the config file: ") + format.fileNameXPath, DX_LOCATION);
            // Where the flag is off, the document is still written without a file name set, and
            // the log line above is the only sign of it.
            if (format.missingElementFails) {
                WriteLogFatal(format.exceptionText, DX_LOCATION);
                return ErrorReply;
            }
        } else {
            platform::SetElementText(element, target.mediaFileName);
        }
    }
    std::string error, saved;
    // The document is turned into text in memory first, so a failed save never reaches the write;
    // `error` then tells which step failed.
    if (!document.SaveToText(saved, &error) || !WriteDeliveryXmlText(target.xmlPath, saved, target.write, &error)) {
        WriteLogError(std::string(format.writeFailedText) + " (" + error + ")", DX_LOCATION);
        return ErrorReply;
    }
    return Success;
}

WebServiceResult GetDeliveryXml(const DeliveryXmlFormat& format, const std::string& agentToken,
                                const DeliveryXmlQuery& query, const DeliveryXmlTarget& target)
{
    return static_cast<WebServiceResult>(RunGuarded(
        [&] {
            // The query's schemaId goes to the service while the target's picks the closing tag in
            // InsertFileLocationXml. Nothing here compares them, so the caller must set both
            // alike.
            ServiceRequest request =
                MakeServiceRequest(agentToken, kAgentDownloadServices, format.serviceOperation, DX_LOCATION,
                                   "Failed to initialize for HTTP Communication.", format.requestFailedText);
            request.fields.Add("contactInfoXML", query.contactInfoXml)
                .Add("schemaID", query.schemaId)
                .Add("mediaID", query.mediaId)
                .Add("metaTypeID", query.metaTypeId)
                .Add("releaseID", query.releaseId);
            if (format.sendsDownloadFormat) request.fields.Add("downloadFormatID", query.downloadFormatId);
            std::string reply;
            // CallService has already logged the reason. The cast gives both returns of the lambda
            // the type int, which its deduced return type needs.
            if (CallService(request, reply) != CallOutcome::Replied) return int(Failure);
            return WriteDeliveryXml(format, reply, target);
        },
        ErrorReply, [&] { WriteLogFatal(format.exceptionText, DX_LOCATION); }));
}

}  // namespace plenk
