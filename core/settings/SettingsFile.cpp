#include "core/settings/SettingsFile.h"

#include "core/log/Log.h"
#include "core/settings/ConnectionSettings.h"
#include "core/settings/Folders.h"
#include "core/settings/SettingKeys.h"
#include "core/settings/StoredPassword.h"
#include "core/util/WriterLeftovers.h"
#include "platform/fs/AtomicFile.h"
#include "platform/fs/FileLock.h"
#include "platform/xml/XmlFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace plenk {
namespace {

constexpr const char* kUnit = "Utility";

SettingsMessageSink g_messageSink;

void ShowMessage(const std::string& text)
{
    if (g_messageSink)
        g_messageSink(text);
    else
        std::cerr << "PLENK Manager: " << text << '\n';
}

// Writers of the settings file inside one process share this mutex; writers
// in other processes meet at the lock file beside it.
std::mutex g_fileMutex;

struct SettingsFileLock {
    std::lock_guard<std::mutex> inProcess{g_fileMutex};
    platform::FileLock crossProcess;
    explicit SettingsFileLock(const std::string& path) : crossProcess(path + ".lock") {}
};

// Reads every key of the start-up load from `file` (or, without a file, its default) into the
// record and the connection values. Returns the number of keys defaulted.
int ReadAllKeys(const platform::XmlFile* file, AgentSettings& settings, ConnectionSettings& connection)
{
    // A keyring that gave up on one password is not waited for again in this load.
    const platform::KeyringGiveUpScope waitOnce;
    int defaulted = 0;
    for (const SettingKey& key : AllSettingKeys()) {
        if (!(key.users & kAgent)) continue;
        std::string text(key.defaultText);
        if (file) {
            pugi::xml_node node = file->SelectElement("//" + std::string(key.name));
            if (node) {
                text = platform::ElementText(node);
                // The program only uses its passwords: it never writes them back.
                if (key.users & kSecret) text = PasswordForUse(key, text);
            } else {
                ++defaulted;
                WriteLogError("PLENK Manager: settings: no element //" + std::string(key.name) +
                                  " in the config file; using the default \"" + text + "\"",
                              PLENK_LOCATION(kUnit));
            }
        }
        SetSettingFromText(settings, key, text);
        if (key.connection) connection.*key.connection = text;
    }
    return defaulted;
}

// The settings file is a small text file: anything else (a FIFO, a device,
// a huge file) is refused rather than read.
constexpr std::size_t kMaxSettingsFileBytes = 4 * 1024 * 1024;

bool LoadSettingsFile(const std::string& path, platform::XmlFile& file, std::string* error = nullptr)
{
    std::string bytes;
    return platform::ReadRegularFile(path, kMaxSettingsFileBytes, bytes, error) && file.LoadText(bytes, error);
}

// Passwords may be stored in this file: every write keeps it to its owner.
bool SaveSettingsFile(const std::string& path, const platform::XmlFile& file, std::string* error)
{
    std::string text;
    return file.SaveToText(text, error) && platform::WriteFileAtomically(path, text, error, 0600);
}

void LogBadResult(const std::string& error) { WriteLogFatal("bad hr: -1; error: " + error, PLENK_LOCATION(kUnit)); }

}  // namespace

void SetSettingsMessageSink(SettingsMessageSink sink) { g_messageSink = std::move(sink); }

bool LoadAgentSettings(AgentSettings& settings)
{
    std::string home = ResolveHomeFolder();
    if (home.empty()) {
        WriteLogError("Cannot find agent home", PLENK_LOCATION(kUnit));
        ShowMessage("Cannot find PLENK Manager Home directory");
        return false;
    }
    std::string path = SettingsFilePath(home);

    platform::XmlFile file;
    std::string error;
    bool loaded;
    {
        SettingsFileLock lock(path);
        loaded = LoadSettingsFile(path, file, &error);
    }

    std::string downloadFolder;
    if (!GetDownloadDirFromRegistry(downloadFolder) && !GetDefaultDownloadDir(home, downloadFolder)) {
        WriteLogError("Cannot find agent download folder", PLENK_LOCATION(kUnit));
        ShowMessage("Cannot find PLENK Manager download directory");
        return false;
    }

    settings.home_folder = home;
    ConnectionSettings connection = GetConnectionSettings();
    if (!loaded) {
        // Run on the defaults; the user's file stays exactly as it is.
        WriteLogFatal("error loading xml from: " + path + " (" + error + ")", PLENK_LOCATION(kUnit));
        ShowMessage("Error reading config file");
        ReadAllKeys(nullptr, settings, connection);
        if (settings.audio_download_folder.empty()) settings.audio_download_folder = downloadFolder;
        if (settings.video_download_folder.empty()) settings.video_download_folder = downloadFolder;
        SetConnectionSettings(connection);
        return false;
    }

    int defaulted = ReadAllKeys(&file, settings, connection);
    SetConnectionSettings(connection);

    // An empty download folder takes the default one, and the file keeps it.
    bool ok = defaulted == 0;
    std::vector<std::pair<std::string, std::string>> fill;
    for (TextSetting field : {&AgentSettings::audio_download_folder, &AgentSettings::video_download_folder}) {
        if (!(settings.*field).empty()) continue;
        settings.*field = downloadFolder;
        const std::string key(SettingKeyOf(field).name);
        if (file.SelectElement("//" + key)) fill.emplace_back(key, downloadFolder);
    }
    if (!fill.empty() && !WriteConfigValues(home, fill)) ok = false;
    return ok;
}

std::string ReadConfigValue(const std::string& homeFolder, const std::string& xpath)
{
    platform::XmlFile file;
    if (!ReadConfigFile(homeFolder, file)) return {};
    pugi::xml_node node = file.SelectElement(xpath);
    return node ? platform::ElementText(node) : std::string();
}

bool ReadConfigFile(const std::string& homeFolder, platform::XmlFile& file, std::string* error)
{
    std::string path = SettingsFilePath(homeFolder);
    SettingsFileLock lock(path);
    return LoadSettingsFile(path, file, error);
}

ConfigEditResult EditConfigFile(const std::string& homeFolder, const std::function<bool(platform::XmlFile&)>& change,
                                std::string* error)
{
    std::string path = SettingsFilePath(homeFolder);
    SettingsFileLock lock(path);
    platform::XmlFile file;
    if (!LoadSettingsFile(path, file, error)) return ConfigEditResult::LoadFailed;
    if (!change(file)) return ConfigEditResult::Declined;
    if (!SaveSettingsFile(path, file, error)) return ConfigEditResult::SaveFailed;
    return ConfigEditResult::Saved;
}

bool WriteConfigValues(const std::string& homeFolder, const std::vector<std::pair<std::string, std::string>>& values,
                       std::string* missingKey, std::string* errorOut)
{
    std::string error;
    ConfigEditResult result = EditConfigFile(
        homeFolder,
        [&](platform::XmlFile& file) {
            for (const auto& [key, value] : values) {
                pugi::xml_node node = file.SelectElement("//" + key);
                if (!node) {
                    if (missingKey) *missingKey = key;
                    error = "no element //" + key + " in the settings file";
                    return false;
                }
                platform::SetElementText(node, value);
            }
            return true;
        },
        &error);
    if (result == ConfigEditResult::SaveFailed) LogBadResult(error);
    if (errorOut) *errorOut = error;
    return result == ConfigEditResult::Saved;
}

std::string SettingText(const platform::XmlFile& file, const SettingKey& key)
{
    pugi::xml_node node = file.SelectElement("//" + std::string(key.name));
    std::string text = node ? platform::ElementText(node) : std::string();
    return key.users & kSecret ? PasswordForUse(key, text) : text;
}

std::string ReadSetting(const std::string& homeFolder, const SettingKey& key)
{
    platform::XmlFile file;
    ReadConfigFile(homeFolder, file);  // a missing file reads as empty texts
    return SettingText(file, key);
}

bool WriteSetting(const std::string& homeFolder, const SettingKey& key, const std::string& value, std::string* error)
{
    if (key.users & kSecret) return StorePassword(homeFolder, key, value, error);
    return WriteConfigValue(homeFolder, std::string(key.name), value, error);
}

bool WriteConfigValue(const std::string& homeFolder, const std::string& key, const std::string& value,
                      std::string* error)
{
    std::string missing;
    if (WriteConfigValues(homeFolder, {{key, value}}, &missing, error)) return true;
    if (!missing.empty()) WriteLogError("No such section in the config file: //" + missing, PLENK_LOCATION(kUnit));
    return false;
}

std::string DefaultSettingsFileText()
{
    std::string text = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<config>\n";
    for (const SettingKey& key : AllSettingKeys()) {
        text += "  <" + std::string(key.name) + ">";
        for (char c : key.defaultText) {
            if (c == '&')
                text += "&amp;";
            else if (c == '<')
                text += "&lt;";
            else if (c == '>')
                text += "&gt;";
            else
                text += c;
        }
        text += "</" + std::string(key.name) + ">\n";
    }
    text += "</config>\n";
    return text;
}

HomeLayout EnsureHomeLayout(const std::string& homeFolder)
{
    HomeLayout layout;
    for (const char* sub : {"/data/config", "/data/logs", "/data/download", "/data/tmp/copy", "/data/tmp/upload/chunk",
                            "/data/tmp/upload/ASPERA"}) {
        std::error_code ec;
        std::filesystem::create_directories(homeFolder + sub, ec);
        if (ec) layout.problems.push_back({homeFolder + sub, ec.message()});
    }
    std::error_code ec;
    const std::string path = SettingsFilePath(homeFolder);
    // Without its folder there is no settings file to clean or make; that folder was named above.
    if (!std::filesystem::is_directory(std::filesystem::path(path).parent_path(), ec)) return layout;
    SettingsFileLock lock(path);
    // Writers killed half-way leave temp copies, secrets included.
    platform::RemoveStaleTempFiles(path, LogTempRemovals("PLENK Manager: settings: ", kUnit));
    const bool there = std::filesystem::exists(path, ec);
    if (ec) {
        // Neither there nor missing: the folder cannot be searched, or the
        // file's name cannot be looked up. Nothing is made in its place.
        layout.problems.push_back({path, ec.message(), "look up the settings file"});
        return layout;
    }
    if (there) {
        // A copied-in file may be readable by others: keep it to its owner.
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0 && (st.st_mode & 077) && st.st_uid == ::getuid())
            ::chmod(path.c_str(), st.st_mode & 0700);
        return layout;
    }
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0) {
        if (errno != EEXIST) layout.problems.push_back({path, std::strerror(errno), "make the settings file"});
        return layout;
    }
    ::close(fd);
    std::string error;
    if (!platform::WriteFileAtomically(path, DefaultSettingsFileText(), &error, 0600)) {
        ::unlink(path.c_str());  // the empty file just made would pass for the user's
        layout.problems.push_back({path, error, "make the settings file"});
    }
    return layout;
}

void SayHomeLayoutProblems(const std::string& homeFolder, const HomeLayout& layout)
{
    for (const HomeLayoutProblem& problem : layout.problems) {
        const std::string why = "cannot " + problem.failed + " " + problem.path + ": " + problem.reason;
        if (problem.path == homeFolder + "/data/logs") {
            ReportLogUnwritable(why);
            continue;
        }
        std::cerr << "PLENK Manager: " << why << '\n';
        WriteLogError("PLENK Manager: " + why, PLENK_LOCATION(kUnit));
    }
}

}  // namespace plenk
