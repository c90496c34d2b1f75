#pragma once
#include "core/settings/ConnectionSettings.h"

#include <string>

namespace plenk {

// True when `text` holds no control character (CR, LF, NUL ...): service text
// with one would end the request line early or add lines of its own.
bool IsRequestLineSafe(const std::string& text);

// The one-line "<downloadAsset>" document that names a file and the offset
// to send it from. Values are XML-escaped, so service text cannot add
// elements of its own.
std::string BuildDownloadAssetRequest(const std::string& agentToken, int metaTypeId, const std::string& fileName,
                                      const std::string& fileLocation, const std::string& product,
                                      const std::string& environment, double offset);

// The request line: direct to the download server, or through the configured
// proxy with a Host header (and Basic proxy credentials when a user is set).
std::string BuildSocketRequestLine(const ConnectionSettings& connection, const std::string& downloadHost,
                                   const std::string& downloadPort, const std::string& document);

// The document or line with the agent token shown as its first 4 characters
// and "...", for log lines.
std::string MaskAgentToken(const std::string& text, const std::string& agentToken);

}  // namespace plenk
