#pragma once
#include "core/settings/AgentSettings.h"
#include "core/settings/ConnectionSettings.h"
#include "tests/support/LocalService.h"

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>

namespace plenk::test {

// The local time of day `hoursFromNow` hours on, as the download period's
// settings hold it ("HH:MM:SS").
inline std::string ClockHoursFromNow(int hoursFromNow)
{
    const std::time_t at = std::time(nullptr) + hoursFromNow * 3600;
    std::tm local{};
    localtime_r(&at, &local);
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

// Points the web calls at the local service; tests undo it with SetConnectionSettings({}).
inline void ConnectToLocalService(const LocalService& service)
{
    ConnectionSettings connection;
    connection.protocol = "http";
    connection.host = service.host();
    connection.port = std::to_string(service.port());
    SetConnectionSettings(connection);
}

// A receiver's home below `home` (data/tmp, audio and video download
// folders), the session's settings for it, and the connection settings
// pointing at the local service. Tests undo the latter with SetConnectionSettings({}).
inline AgentSettings PrepareDownloadHome(const std::string& home, const LocalService& service)
{
    for (const char* folder : {"data/tmp", "audio", "video"})
        std::filesystem::create_directories(std::filesystem::path(home) / folder);
    ConnectToLocalService(service);

    AgentSettings settings;
    settings.home_folder = home;
    settings.agent_token = "C0FFEE00-1111-2222-3333-444455556666";
    settings.contact_info_xml = "<ContactSchema><Name>Receiver</Name></ContactSchema>";
    settings.audio_download_folder = home + "/audio";
    settings.video_download_folder = home + "/video";
    settings.download_buffer_size = 3;
    return settings;
}

}  // namespace plenk::test
