#pragma once
#include "core/log/Log.h"

#include <source_location>
#include <string>

// The location texts of the log lines the upload transfers write: each line
// names the transfer window's source unit it belongs to and its own line.
namespace plenk {

// The web and socket upload window, with its chunked, socket and award workers.
inline std::string UploadProgressLocation(std::source_location at = std::source_location::current())
{
    return LocationText("DlgUploadProgress", static_cast<int>(at.line()));
}

// The accelerated upload window and its staging folder.
inline std::string AsperaProgressLocation(std::source_location at = std::source_location::current())
{
    return LocationText("DlgUploadASPERAProgress", static_cast<int>(at.line()));
}

}  // namespace plenk
