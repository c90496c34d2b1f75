// plenk-settings: looks at and changes the settings of a home folder from the
// command line, the way the programs read them.
//
//   plenk-settings [--home DIR] [--service HOST:PORT] [--get KEY] [--set KEY VALUE]
//   plenk-settings --print-default      (the shipped config.xml)
//
// Without --get/--set it creates the home layout when needed, loads every
// setting as the main program does at start-up and prints a summary.
#include "core/log/Log.h"
#include "core/settings/ConnectionSettings.h"
#include "core/settings/Folders.h"
#include "core/settings/SettingsFile.h"
#include "core/util/Utility.h"

#include <cstdlib>
#include <iostream>
#include <string>

using namespace plenk;

int main(int argc, char** argv)
{
    std::string service, getKey, setKey, setValue;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--home" && i + 1 < argc)
            setenv("PLENK_HOME", argv[++i], 1);
        else if (arg == "--service" && i + 1 < argc)
            service = argv[++i];
        else if (arg == "--print-default") {
            std::cout << DefaultSettingsFileText();
            return 0;
        } else if (arg == "--get" && i + 1 < argc)
            getKey = argv[++i];
        else if (arg == "--set" && i + 2 < argc) {
            setKey = argv[++i];
            setValue = argv[++i];
        } else {
            std::cerr << "usage: plenk-settings [--home DIR] [--service HOST:PORT] [--get KEY] [--set KEY VALUE]\n";
            return 2;
        }
    }

    std::string home = ResolveHomeFolder();
    if (home.empty() || !EnsureHomeLayout(home)) {
        std::cerr << "plenk-settings: no usable home folder\n";
        return 1;
    }
    LoadLoggerLibrary(home);

    if (!getKey.empty()) {
        std::cout << ReadConfigValue(home, "//" + getKey) << '\n';
        return 0;
    }
    if (!setKey.empty()) return WriteConfigValue(home, setKey, setValue) ? 0 : 1;

    if (!service.empty()) {
        auto colon = service.rfind(':');
        std::string host = service.substr(0, colon);
        std::string port = colon == std::string::npos ? "80" : service.substr(colon + 1);
        if (!WriteConfigValues(home, {{"protocol", "http"}, {"host", host}, {"port", port}})) {
            std::cerr << "plenk-settings: cannot write the service address\n";
            return 1;
        }
    }

    AgentSettings settings;
    bool complete = LoadAgentSettings(settings);
    DeleteOldLogFiles(home, settings.keep_days_log);
    ConnectionSettings connection = GetConnectionSettings();
    WriteLogInfo("PLENK Manager: settings loaded from " + SettingsFilePath(home), PLENK_LOCATION("plenk_settings"));

    std::cout << "home folder:     " << settings.home_folder << '\n'
              << "settings file:   " << SettingsFilePath(home) << (complete ? "" : " (incomplete: see the log)") << '\n'
              << "service:         " << connection.protocol << "://" << connection.host << ':' << connection.port
              << '\n'
              << "audio downloads: " << settings.audio_download_folder << '\n'
              << "video downloads: " << settings.video_download_folder << '\n'
              << "auto download:   " << (settings.auto_download ? "on" : "off") << ", every "
              << settings.polling_frequency << " min\n"
              << "log folder:      " << home << "/data/logs\n";
    return complete ? 0 : 1;
}
