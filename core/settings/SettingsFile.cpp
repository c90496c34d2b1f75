#include "core/settings/SettingsFile.h"

#include "core/log/Log.h"
#include "core/settings/ConnectionSettings.h"
#include "core/settings/Folders.h"
#include "core/settings/SettingKeys.h"
#include "platform/fs/AtomicFile.h"
#include "platform/fs/FileLock.h"
#include "platform/xml/XmlFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <unistd.h>
#include <variant>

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

using IntField = int AgentSettings::*;
using TextField = std::string AgentSettings::*;

struct FieldBinding {
    const char* key;
    std::variant<IntField, TextField> field;
};

#define INT_FIELD(name) \
    FieldBinding { #name, &AgentSettings::name }
#define TEXT_FIELD(name) \
    FieldBinding { #name, &AgentSettings::name }

// Each key the start-up load reads into the record (A rows).
const FieldBinding kAgentFields[] = {
    INT_FIELD(show_plenk_website),
    INT_FIELD(show_ballon_alerts),
    INT_FIELD(add_audio_cartChunk),
    TEXT_FIELD(polling_frequency),
    INT_FIELD(audo_download_qa_video_pass),
    INT_FIELD(audo_download_video_houseid),
    INT_FIELD(auto_download),
    TEXT_FIELD(audio_download_folder),
    INT_FIELD(audio_download_folder_create_sub_folder),
    TEXT_FIELD(video_download_folder),
    INT_FIELD(video_download_folder_create_sdhd_folder),
    INT_FIELD(video_download_folder_create_sub_folder),
    INT_FIELD(limit_download_times),
    TEXT_FIELD(limit_download_start_time),
    TEXT_FIELD(limit_download_end_time),
    INT_FIELD(download_advanced_set_1),
    INT_FIELD(download_advanced_set_2),
    INT_FIELD(download_advanced_set_3),
    INT_FIELD(download_advanced_set_4),
    INT_FIELD(download_advanced_set_5),
    TEXT_FIELD(protocol),
    TEXT_FIELD(host),
    TEXT_FIELD(port),
    TEXT_FIELD(proxy_host),
    TEXT_FIELD(proxy_port),
    TEXT_FIELD(proxy_user),
    TEXT_FIELD(proxy_pwd),
    TEXT_FIELD(proxy_conf_pwd),
    INT_FIELD(limit_download_speed),
    INT_FIELD(limit_download_speed_limit),
    INT_FIELD(auto_login_use),
    TEXT_FIELD(auto_login_username),
    TEXT_FIELD(auto_login_password),
    INT_FIELD(download_buffer_size),
    INT_FIELD(uploadAccelSpeed),
    INT_FIELD(downloadAccelSpeed),
    INT_FIELD(auto_login_silent),
    INT_FIELD(service_manager),
    TEXT_FIELD(iTunes_Audio_Directory),
    INT_FIELD(move_Audio_to_iTunes),
    INT_FIELD(iTunes_remove_Audio_download),
    TEXT_FIELD(iTunes_Video_Directory),
    INT_FIELD(move_Video_to_iTunes),
    INT_FIELD(iTunes_remove_Video_download),
    INT_FIELD(mp3_id3_sync),
    INT_FIELD(mp3_id3_image_sync),
    INT_FIELD(keep_days_log),
    INT_FIELD(download_xml),
    INT_FIELD(download_xml_to_asset),
    INT_FIELD(download_xml_to_folder),
    TEXT_FIELD(download_xml_path),
    INT_FIELD(download_xml_format),
    INT_FIELD(use_cd_service),
    TEXT_FIELD(cd_service_name),
    INT_FIELD(ad_autoFill),
    INT_FIELD(ad_length_qualifier),
    TEXT_FIELD(ad_autofill_som),
    TEXT_FIELD(ad_autofill_lom),
    TEXT_FIELD(ad_autofill_eom),
    TEXT_FIELD(ad_autofill_prodhouse),
    TEXT_FIELD(ad_autofill_language),
    TEXT_FIELD(ad_autofill_producer),
    TEXT_FIELD(ad_autofill_distributor),
    INT_FIELD(music_autoFill),
    TEXT_FIELD(music_autoFill_copyright_date),
    TEXT_FIELD(music_autoFill_copyright_owner),
    TEXT_FIELD(music_autoFill_release_year),
    TEXT_FIELD(music_autoFill_language),
    TEXT_FIELD(music_autoFill_prod_company),
    TEXT_FIELD(music_autoFill_producer),
    TEXT_FIELD(music_autoFill_director),
    TEXT_FIELD(music_autoFill_cinematographer),
    TEXT_FIELD(music_autoFill_prod_house),
    TEXT_FIELD(music_autoFill_distributor),
    TEXT_FIELD(music_autoFill_publisher),
    INT_FIELD(music_autoFill_rights_society),
    INT_FIELD(agent_update_frequency),
    INT_FIELD(transcode_show_cmd),
    TEXT_FIELD(trascode_default_path),
    INT_FIELD(auto_delete_files),
    TEXT_FIELD(auto_delete_last_run_date),
    INT_FIELD(auto_delete_frequency),
    INT_FIELD(copymove_active_rule_count),
    INT_FIELD(copymove_rule_1_active),
    INT_FIELD(copymove_rule_1_type),
    INT_FIELD(copymove_rule_1_format),
    INT_FIELD(copymove_rule_1_action),
    TEXT_FIELD(copymove_rule_1_path),
    INT_FIELD(copymove_rule_2_active),
    INT_FIELD(copymove_rule_2_type),
    INT_FIELD(copymove_rule_2_format),
    INT_FIELD(copymove_rule_2_action),
    TEXT_FIELD(copymove_rule_2_path),
    INT_FIELD(copymove_rule_3_active),
    INT_FIELD(copymove_rule_3_type),
    INT_FIELD(copymove_rule_3_format),
    INT_FIELD(copymove_rule_3_action),
    TEXT_FIELD(copymove_rule_3_path),
    INT_FIELD(copymove_rule_4_active),
    INT_FIELD(copymove_rule_4_type),
    INT_FIELD(copymove_rule_4_format),
    INT_FIELD(copymove_rule_4_action),
    TEXT_FIELD(copymove_rule_4_path),
    INT_FIELD(basic_video_qa),
    INT_FIELD(advance_video_qa),
    INT_FIELD(run_mono_test),
    INT_FIELD(run_phase_test),
    INT_FIELD(run_peak_test),
    INT_FIELD(run_loudness_test),
    INT_FIELD(run_chromaLuma_test),
    INT_FIELD(run_fieldDominance_test),
    TEXT_FIELD(devovovar_protocol),
    TEXT_FIELD(decrypt_pass_phrase),
};

#undef INT_FIELD
#undef TEXT_FIELD

int DecodeInt(const SettingKey& key, const std::string& text)
{
    switch (key.encoding) {
        case SettingEncoding::YesNo:
            return ReadYesNo(text);
        case SettingEncoding::OneZero:
            return ReadOneZero(text);
        default:
            return ReadInteger(text);
    }
}

void Assign(AgentSettings& settings, const FieldBinding& binding, const SettingKey& key, const std::string& text)
{
    if (auto intField = std::get_if<IntField>(&binding.field))
        settings.*(*intField) = DecodeInt(key, text);
    else
        settings.*(std::get<TextField>(binding.field)) = text;
}

void AssignConnection(ConnectionSettings& connection, std::string_view key, const std::string& text)
{
    std::pair<std::string_view, std::string ConnectionSettings::*> fields[] = {
        {"session_user_login", &ConnectionSettings::session_user_login},
        {"protocol", &ConnectionSettings::protocol},
        {"host", &ConnectionSettings::host},
        {"port", &ConnectionSettings::port},
        {"web_root", &ConnectionSettings::web_root},
        {"proxy_host", &ConnectionSettings::proxy_host},
        {"proxy_port", &ConnectionSettings::proxy_port},
        {"proxy_user", &ConnectionSettings::proxy_user},
        {"proxy_pwd", &ConnectionSettings::proxy_pwd},
    };
    for (const auto& [name, member] : fields)
        if (name == key) connection.*member = text;
}

// Reads every A key from `file` (or, without a file, its default) into the
// record and the connection values. Returns the number of keys defaulted.
int ReadAllKeys(const platform::XmlFile* file, AgentSettings& settings, ConnectionSettings& connection)
{
    int defaulted = 0;
    for (const SettingKey& key : AllSettingKeys()) {
        if (!(key.users & kAgent)) continue;
        std::string text(key.defaultText);
        if (file) {
            pugi::xml_node node = file->SelectElement("//" + std::string(key.name));
            if (node) {
                text = platform::ElementText(node);
            } else {
                ++defaulted;
                WriteLogError("PLENK Manager: settings: no element //" + std::string(key.name) +
                                  " in the config file; using the default \"" + text + "\"",
                              PLENK_LOCATION(kUnit));
            }
        }
        if (key.users & kConnection) AssignConnection(connection, key.name, text);
        for (const auto& binding : kAgentFields)
            if (key.name == binding.key) Assign(settings, binding, key, text);
    }
    return defaulted;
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
        loaded = file.Load(path, &error);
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
    for (auto [key, field] : {std::pair{"audio_download_folder", &AgentSettings::audio_download_folder},
                              std::pair{"video_download_folder", &AgentSettings::video_download_folder}}) {
        if (!(settings.*field).empty()) continue;
        settings.*field = downloadFolder;
        if (file.SelectElement(std::string("//") + key)) fill.emplace_back(key, downloadFolder);
    }
    if (!fill.empty() && !WriteConfigValues(home, fill)) ok = false;
    return ok;
}

std::string ReadConfigValue(const std::string& homeFolder, const std::string& xpath)
{
    std::string path = SettingsFilePath(homeFolder);
    platform::XmlFile file;
    {
        SettingsFileLock lock(path);
        if (!file.Load(path)) return {};
    }
    pugi::xml_node node = file.SelectElement(xpath);
    return node ? platform::ElementText(node) : std::string();
}

bool WriteConfigValues(const std::string& homeFolder, const std::vector<std::pair<std::string, std::string>>& values,
                       std::string* missingKey)
{
    std::string path = SettingsFilePath(homeFolder);
    SettingsFileLock lock(path);
    platform::XmlFile file;
    if (!file.Load(path)) return false;
    for (const auto& [key, value] : values) {
        pugi::xml_node node = file.SelectElement("//" + key);
        if (!node) {
            if (missingKey) *missingKey = key;
            return false;
        }
        platform::SetElementText(node, value);
    }
    std::string error;
    if (!file.Save(path, &error)) {
        LogBadResult(error);
        return false;
    }
    return true;
}

bool WriteConfigValue(const std::string& homeFolder, const std::string& key, const std::string& value)
{
    std::string missing;
    if (WriteConfigValues(homeFolder, {{key, value}}, &missing)) return true;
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

bool EnsureHomeLayout(const std::string& homeFolder)
{
    std::error_code ec;
    for (const char* sub : {"/data/config", "/data/logs", "/data/download", "/data/tmp/copy", "/data/tmp/upload/chunk",
                            "/data/tmp/upload/ASPERA"}) {
        std::filesystem::create_directories(homeFolder + sub, ec);
        if (ec) return false;
    }
    std::string path = SettingsFilePath(homeFolder);
    if (std::filesystem::exists(path, ec)) return true;
    // Passwords may be stored in this file: keep it to its owner.
    std::string error;
    SettingsFileLock lock(path);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0) return errno == EEXIST;
    ::close(fd);
    return platform::WriteFileAtomically(path, DefaultSettingsFileText(), &error);
}

}  // namespace plenk
