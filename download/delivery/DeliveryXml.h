#pragma once
#include "core/settings/AgentSettings.h"
#include "core/webservices/DeliveryXmlOperations.h"

#include <string>

namespace plenk {

// Where the delivery XML of a media file lives (folder by download_xml_to_asset,
// name by download_xml_format: "Song.xml" for the generic format, else "Song.wav.xml").
std::string DeliveryXmlPathFor(const AgentSettings& settings, const std::string& mediaPath);

// The folder of their own the delivery XMLs go to (download_xml_path), empty
// when they go beside their media.
std::string DeliveryXmlFolder(const AgentSettings& settings);

// Fetches the delivery's XML in the configured format and writes it under a
// unique name beside the media or into the XML folder. The path written
// ("Song(1).xml" when "Song.xml" is taken), empty when nothing was: every
// later step of the delivery works on that file. `sessionExpired`, when
// given, tells whether the service refused the session's token.
std::string DownloadDeliveryXml(const AgentSettings& settings, bool overwrite, int releaseId, int mediaId,
                                const std::string& mediaPath, int metaTypeId, int schemaId, int downloadFormatId,
                                bool* sessionExpired = nullptr);

// The same, written at `xmlPath` whatever is there (a name chosen beforehand,
// so that a second fetch for the same delivery writes onto the first).
std::string DownloadDeliveryXmlTo(const AgentSettings& settings, const std::string& xmlPath, int releaseId,
                                  int mediaId, const std::string& mediaPath, int metaTypeId, int schemaId,
                                  int downloadFormatId, bool* sessionExpired = nullptr,
                                  const DeliveryXmlWriter& write = {});

// After a move: points the "FileLocation" of the delivery XML at `xmlPath`
// (the one its fetch wrote) to the media's new path, written whole.
// `write`, when given, writes the changed text in place of a plain write.
// True once the XML no longer names the old place (also when it is gone);
// false (logged, `why` says why) when it could not be read or written: it
// then still names the old place, which must stay.
[[nodiscard]] bool UpdateFileLocationXml(const std::string& xmlPath, const std::string& newMediaPath,
                                         const DeliveryXmlWriter& write = {}, std::string* why = nullptr);

// After an SD/HD placement: points the format's file-name element to
// `location` + `extension`; the result as UpdateFileLocationXml's.
[[nodiscard]] bool UpdateIngestRenditionFilename(const AgentSettings& settings, const std::string& xmlPath,
                                                 const std::string& location, int sdHdTarget,
                                                 const std::string& extension, const DeliveryXmlWriter& write = {},
                                                 std::string* why = nullptr);

}  // namespace plenk
