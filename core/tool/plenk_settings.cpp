// plenk-settings: looks at and changes the settings of a home folder from the
// command line, the way the programs read them.
//
//   plenk-settings [--home DIR] [--service HOST:PORT] [--get KEY] [--set KEY VALUE]
//   plenk-settings --set KEY -          (the value from standard input, so that
//                                        a password is not on the command line)
//   plenk-settings --print-default      (the shipped config.xml)
//
// KEY is a key of the settings table; others are refused.
// Without --get/--set it creates the home layout when needed, loads every
// setting as the main program does at start-up and prints a summary.
//
// Passwords go through the same secret store as in the programs: --get
// prints the keyring's value (or a text still in the file), and fails with
// the reason when the keyring does not give it; --set puts the password into
// the keyring and empties its element, and refuses while a keyring may be
// there but does not answer. Only a session without a Secret Service keeps
// passwords in the settings file. Run with no session bus at all (cron, su,
// ssh), the desktop keyring cannot be asked: an empty element is no answer,
// so --get fails and --set refuses, unless the element holds the password
// (the file is then evidently its place). A session bus that takes the
// connection and does not answer within the keyring's give-up is met the
// same way, its reason said; so is one that answers a first connection and
// holds Qt's own, and one that answers it and then refuses or closes the
// bus libraries' own (or is gone). Setting or clearing the proxy password sets or
// clears its confirmation too.
#include "core/log/Log.h"
#include "core/settings/ConnectionSettings.h"
#include "core/settings/Folders.h"
#include "core/settings/SettingKeys.h"
#include "core/settings/SettingsFile.h"
#include "core/settings/StoredPassword.h"
#include "core/util/Utility.h"
#include "platform/secrets/QtSessionBus.h"

#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <utility>

using namespace plenk;

namespace {

constexpr char kUsage[] = "usage: plenk-settings [--home DIR] [--service HOST:PORT] [--get KEY] [--set KEY VALUE|-]\n";

// The value of --set: "-" reads one line from standard input (without its
// line end), so that secrets stay off the process list.
bool ResolveSetValue(std::string& value)
{
    if (value != "-") return true;
    value.clear();
    std::getline(std::cin, value);
    if (std::cin.bad()) return false;
    if (!value.empty() && value.back() == '\r') value.pop_back();
    return true;
}

std::string KeyText(TextSetting field) { return std::string(SettingKeyOf(field).name); }

// --get: the setting's text on standard output. A password the keyring did
// not give is no empty password: it fails with the reason.
int PrintSetting(const std::string& home, const SettingKey& key)
{
    platform::XmlFile file;
    std::string error;
    if (!ReadConfigFile(home, file, &error)) {
        std::cerr << "plenk-settings: cannot read the settings file " << SettingsFilePath(home) << ": " << error << '\n';
        return 1;
    }
    if (!(key.users & kSecret)) {
        std::cout << SettingText(file, key) << '\n';
        return 0;
    }
    const pugi::xml_node node = file.SelectElement("//" + std::string(key.name));
    const platform::SecretRead read = ReadStoredPassword(key, node ? platform::ElementText(node) : std::string(),
                                                         "plenk-settings prints nothing", PLENK_LOCATION("plenk_settings"));
    if (read.Failed() && !read.SessionBusNotReached()) {
        std::cerr << "plenk-settings: cannot get " << key.name
                  << ": the keyring did not give the stored password (it did not answer in time, or refused)\n";
        return 1;
    }
    if (read.Outcome() == platform::SecretReadOutcome::NoSessionBus || read.SessionBusNotReached()) {
        WriteLogError("plenk-settings: the password of //" + std::string(key.name) + " is not printed: " +
                          UnreadPasswordCause(read),
                      PLENK_LOCATION("plenk_settings"));
        std::cerr << "plenk-settings: cannot get " << key.name << ": " << UnreadPasswordCause(read) << '\n';
        return 1;
    }
    std::cout << *read.Value() << '\n';
    return 0;
}

}  // namespace

static int Run(int argc, char** argv)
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
            std::cerr << kUsage;
            return 2;
        }
    }
    for (const std::string* key : {&getKey, &setKey}) {
        if (!key->empty() && !FindSettingKey(*key)) {
            std::cerr << "plenk-settings: no such setting: " << *key << '\n';
            return 2;
        }
    }
    if (!setKey.empty() && !ResolveSetValue(setValue)) {
        std::cerr << "plenk-settings: cannot read the value from standard input\n";
        return 2;
    }

    std::string home = ResolveHomeFolder();
    if (home.empty()) {
        std::cerr << "plenk-settings: no usable home folder\n";
        return 1;
    }
    // As at the program's start: what of the layout is missing is said, and the work goes on.
    SayHomeLayoutProblems(home, EnsureHomeLayout(home));
    LoadLoggerLibrary(home);

    if (!getKey.empty()) return PrintSetting(home, *FindSettingKey(getKey));
    if (!setKey.empty()) {
        std::string error;
        if (WriteSetting(home, *FindSettingKey(setKey), setValue, &error)) {
            // What the change could not settle.
            if (!error.empty()) std::cerr << "plenk-settings: " << setKey << ": " << error << '\n';
            return 0;
        }
        std::cerr << "plenk-settings: cannot set " << setKey << (error.empty() ? "" : ": " + error) << '\n';
        return 1;
    }

    if (!service.empty()) {
        auto colon = service.rfind(':');
        std::string host = service.substr(0, colon);
        std::string port = colon == std::string::npos ? "80" : service.substr(colon + 1);
        if (!WriteConfigValues(home, {{KeyText(&AgentSettings::protocol), "http"},
                                      {KeyText(&AgentSettings::host), host},
                                      {KeyText(&AgentSettings::port), port}})) {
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

int main(int argc, char** argv)
{
    // The keyring is asked with the application's event machinery.
    int appArgc = 1;
    QCoreApplication application(appArgc, argv);
    // The tool reads its settings once: a password it could not have is not read again.
    SetUnreadPasswordUse(UnreadPasswordUse::WithoutForThisRun);
    platform::SetKeyringPromptNotice([said = false]() mutable {
        if (!std::exchange(said, true))
            std::cerr << "plenk-settings: waiting for you to unlock the desktop keyring (its prompt is shown)\n";
    });
    platform::SetKeyringLateWriteNotice([](const std::string& key) {
        std::cerr << "plenk-settings: the keyring did not answer the change of " << key
                  << " in time: waiting once more to learn what it holds\n";
    });
    const int status = Run(argc, argv);
    // A keyring call that gave up may still be answered: the tool ends once
    // its calls have, not with them pending.
    if (!platform::FinishKeyringCalls(platform::kKeyringGiveUp))
        WriteLogError("plenk-settings: a keyring call was still unanswered when the tool ended",
                      PLENK_LOCATION("plenk_settings"));
    // Qt's D-Bus thread still waits in a connection the bus held, and Qt's
    // tear-down would wait for that thread: the tool ends without it.
    if (platform::QtSessionBusHeld()) {
        std::cout.flush();
        std::cerr.flush();
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}
