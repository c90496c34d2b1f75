#pragma once
#include "core/webservices/WebServiceResult.h"

#include <functional>
#include <string>

// The delivery's metadata document in one of the broadcast formats, fetched
// from the service and written beside the media (or into the XML folder).
namespace plenk {

struct DeliveryXmlFormat {
    int code;                      // value of download_xml_format
    const char* operation;         // our operation's name
    const char* serviceOperation;  // last part of the request path
    const char* fileNameXPath;     // element that receives the media file name, or null
    bool missingElementFails;      // true: a missing element writes nothing
    bool insertsFileLocation;      // the generic asset document
    bool appendsRawText;           // written as text without the envelope
    bool sendsDownloadFormat;      // "&downloadFormatID=" ends the query
    const char* requestFailedText;
    const char* writeFailedText;
    const char* exceptionText;
};

// The format of a download_xml_format value; anything unknown is the generic one.
const DeliveryXmlFormat& DeliveryXmlFormatFor(int code);

// The request's values.
struct DeliveryXmlQuery {
    std::string contactInfoXml;
    int metaTypeId = 0;
    int schemaId = 0;  // 0 audio, 1 video
    int mediaId = 0;
    int releaseId = 0;
    int downloadFormatId = 0;
};

// Writes a delivery XML's whole text where its caller notes it goes; false
// with `error` set. Without one the text is written at the target's path.
using DeliveryXmlWriter = std::function<bool(const std::string& text, std::string* error)>;

// What the file needs besides the reply.
struct DeliveryXmlTarget {
    std::string xmlPath;        // where the file goes
    std::string mediaPath;      // full path of the media file
    std::string mediaFileName;  // its name with extension
    int schemaId = 0;           // 0 audio, 1 video
    DeliveryXmlWriter write;    // in place of a plain write at `xmlPath`
};

// Writes `text` through `write`, else whole at `path`.
bool WriteDeliveryXmlText(const std::string& path, const std::string& text, const DeliveryXmlWriter& write,
                          std::string* error);

// The "FileLocation" element inserted after the first "</PrimaryGfx>", in
// place of whatever stood between it and the asset's closing tag.
std::string InsertFileLocationXml(const std::string& text, const std::string& mediaPath, int schemaId);

// Steps after the reply arrived: the error test, the format's change, the
// write. 1 when the file was written, 0 otherwise (logged); 4 for an error
// reply whose code is TOKEN_EXPIRED.
int WriteDeliveryXml(const DeliveryXmlFormat& format, const std::string& reply, const DeliveryXmlTarget& target);

// One GET of the format's operation, then WriteDeliveryXml: 1 written,
// 0 error reply or not written, 3 no connection or no reply, 4 token expired.
WebServiceResult GetDeliveryXml(const DeliveryXmlFormat& format, const std::string& agentToken,
                                const DeliveryXmlQuery& query, const DeliveryXmlTarget& target);

}  // namespace plenk
