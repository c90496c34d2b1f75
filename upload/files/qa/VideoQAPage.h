#pragma once
#include "upload/files/qa/VideoQARecord.h"

#include <string>
#include <utility>
#include <vector>

namespace plenk {

struct ConnectionSettings;

constexpr char kVideoQAPagePath[] = "/PLENK.WebApp.Public/Manager/Agent/VideoUpload/VideoQA2.aspx";

// The result page's 25 query parameters in their fixed order, values as text.
std::vector<std::pair<std::string, std::string>> VideoQAPageParameters(const VideoQARecord& record);

// The result page on the scheme, host and port of the connection settings,
// every value percent-encoded so that no property text can add or override
// a parameter.
std::string VideoQAPageAddress(const ConnectionSettings& connection, const VideoQARecord& record);

// "Processed File: <file name>".
std::string ProcessedFileText(const VideoQARecord& record);

}  // namespace plenk
