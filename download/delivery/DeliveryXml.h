#pragma once
#include "settings/AgentSettings.h"

#include <string>

namespace plenk {

// The delivery's metadata document in one of the broadcast formats, as the
// service sends it, turned into the file beside the media.
struct DeliveryXmlFormat {
    int code;                       // value of download_xml_format
    const char* operation;          // our operation's name
    const char* serviceOperation;   // last part of the request path
    const char* fileNameXPath;      // element that receives the media file name, or null
    bool missingElementFails;       // true: a missing element writes nothing
    bool insertsFileLocation;       // the generic asset document
    bool appendsRawText;            // written as text without the envelope
    const char* requestFailedText;
    const char* writeFailedText;
};

// The format of a download_xml_format value; anything unknown is the generic one.
const DeliveryXmlFormat& DeliveryXmlFormatFor(int code);

// What the file needs besides the reply.
struct DeliveryXmlTarget {
    std::string xmlPath;        // where the file goes
    std::string mediaPath;      // full path of the media file
    std::string mediaFileName;  // its name with extension
    int schemaId = 0;           // 0 audio, 1 video
};

// The reply with "&lt;" and "&gt;" turned back into markup (nothing else).
std::string PrepareDeliveryReply(const std::string& reply);

// The "FileLocation" element inserted after the first "</PrimaryGfx>", in
// place of whatever stood between it and the asset's closing tag.
std::string InsertFileLocationXml(const std::string& text, const std::string& mediaPath, int schemaId);

// Steps after the reply arrived: the error test, the format's change, the
// write. Returns 1 when the file was written, 0 otherwise (logged).
int WriteDeliveryXml(const DeliveryXmlFormat& format, const std::string& reply, const DeliveryXmlTarget& target);

// The path at which a new file may be written: with `overwrite` the path
// itself (the writer replaces the old file once the new one is complete);
// otherwise the first of "name.ext", "name(1).ext", "name(2).ext" ... for
// which no directory entry exists.
std::string MakeUniqueFileName(const std::string& path, bool overwrite);

// Where the delivery XML of a media file lives (folder by download_xml_to_asset,
// name by download_xml_format: "Song.xml" for the generic format, else "Song.wav.xml").
std::string DeliveryXmlPathFor(const AgentSettings& settings, const std::string& mediaPath);

// After a move: points the "FileLocation" of the media's delivery XML to the new path.
void UpdateFileLocationXml(const AgentSettings& settings, const std::string& oldMediaPath, const std::string& newMediaPath);

// After an SD/HD placement: points the format's file-name element to `location` + `extension`.
void UpdateIngestRenditionFilename(const AgentSettings& settings, const std::string& xmlPath,
                                   const std::string& location, int sdHdTarget, const std::string& extension);

}  // namespace plenk
