#pragma once
#include "core/settings/ConnectionSettings.h"

#include <string>

namespace plenk {

// The one-line "<downloadAsset>" document that names a file and the offset
// to send it from. Values go out as they are: the server reads them so.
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
