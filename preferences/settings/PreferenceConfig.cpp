#include "preferences/settings/PreferenceConfig.h"

#include "core/log/Log.h"
#include "core/settings/Folders.h"
#include "core/settings/SettingsFile.h"
#include "core/settings/StoredPassword.h"
#include "platform/secrets/SecretStore.h"
#include "preferences/settings/DownloadDirRegistry.h"

#include <cctype>
#include <cerrno>
#include <sys/stat.h>
#include <vector>

namespace plenk {
namespace {

constexpr const char* kUnit = "DlgPreference";
constexpr int kLoadFailedLine = 570;
constexpr int kLoadMissingLine = 575;
constexpr int kSaveLoadFailedLine = 1867;
constexpr int kSaveFailedLine = 3169;
constexpr int kStoreFailedLine = 3177;
// The result the document gives for a value it refuses (E_INVALIDARG).
constexpr int kRefusedValue = -2147024809;

bool IsSecret(const PreferenceField& field) { return field.key->users & kSecret; }

std::string Name(const PreferenceField& field) { return std::string(field.key->name); }

// A value as log lines show it: passwords never appear.
std::string LoggedValue(const PreferenceField& field, const std::string& value)
{
    return IsSecret(field) ? std::string("********") : value;
}

// `reason` says why in words for the user; it never holds a value.
void LogStoreFailed(const PreferenceField& field, const std::string& value, const std::string& reason)
{
    WriteLogError("exception while trying to store value '" + LoggedValue(field, value) + "' in section '//" +
                      Name(field) + "': " + reason,
                  LocationText(kUnit, kStoreFailedLine));
}

// The save's message: its own first line, then why, as the log gives it.
std::string WriteFailedMessage(std::string reason)
{
    if (!reason.empty()) reason[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(reason[0])));
    return "Error trying to write config data.\n" + reason + ".";
}

// A value the save changed in the document: when the file as a whole is not
// written, these are the stores that failed.
struct ChangedValue {
    const PreferenceField* field;
    std::string value;
};

// XML 1.0 cannot hold these characters: the document refuses such a value
// rather than write a file that no reader could load again.
bool XmlCanHold(const std::string& value)
{
    for (unsigned char c : value)
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return false;
    return true;
}

// A download folder's value: the folder is created when missing (one level);
// a folder created now, or one that cannot be made under an absolute-looking
// path, gives the home folder's download folder.
std::string DownloadFolderValue(const std::string& homeDir, const std::string& folder)
{
    const std::string fallback = homeDir + "/data/download";
    if (::mkdir(folder.c_str(), 0755) == 0) return fallback;
    if (errno == EEXIST) return folder;
    return folder.find('/', 2) != std::string::npos ? fallback : folder;
}

bool IsDownloadFolder(const PreferenceField& field)
{
    return field.key == &SettingKeyOf(&AgentSettings::audio_download_folder) ||
           field.key == &SettingKeyOf(&AgentSettings::video_download_folder);
}

// The proxy password's confirmation is stored beside it: a password the
// save clears takes its confirmation with it, in the keyring and in the file.
bool IsProxyConfirmation(const PreferenceField& field)
{
    return field.key == &SettingKeyOf(&AgentSettings::proxy_conf_pwd);
}

}  // namespace

std::string CutKeepDaysLog(const std::string& text)
{
    size_t end = text.find_last_not_of(" Days");
    return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

bool LoadPreferenceSettings(const std::string& homeDir, PreferenceSettings& settings, PreferenceSecrets& secrets,
                            const PreferenceMessage& show)
{
    const std::string path = SettingsFilePath(homeDir);
    // A keyring that gave up on one password is not waited for again in this load.
    const platform::KeyringGiveUpScope waitOnce;
    platform::XmlFile file;
    std::string error;
    const bool loaded = ReadConfigFile(homeDir, file, &error);
    if (!loaded) {
        WriteLogFatal("error loading xml from: " + path, LocationText(kUnit, kLoadFailedLine));
        show("Error trying to load config data.");
    }
    bool complete = loaded;
    for (const PreferenceField* field : PreferenceLoadOrder()) {
        std::string text(field->key->defaultText);
        if (loaded) {
            if (pugi::xml_node node = file.SelectElement("//" + Name(*field))) {
                text = platform::ElementText(node);
            } else {
                complete = false;
                WriteLogError("No such section in the config file: //" + Name(*field) + "; the default is used",
                              LocationText(kUnit, kLoadMissingLine));
            }
        }
        if (IsSecret(*field)) {
            const platform::SecretRead read =
                ReadStoredPassword(*field->key, text, "Preferences keeps it as stored unless the user types it again",
                                   PLENK_LOCATION(kUnit));
            secrets.Loaded(Name(*field), read, !text.empty());
            // The field stays empty; the page says why and the save leaves the stored one alone.
            text = read.Value().value_or(std::string());
        }
        SetPreferenceFromText(settings, *field, text);
    }
    return complete;
}

bool SavePreferenceSettings(const std::string& homeDir, PreferenceSettings& settings, const PreferenceSecrets& secrets,
                            const MediaHostTable& hosts, const PreferenceMessage& show)
{
    const std::string path = SettingsFilePath(homeDir);
    const platform::KeyringGiveUpScope waitOnce;
    const platform::KeyringPresence presence = platform::ActiveSecretStore().Presence();
    // A keyring that does not answer may still hold the passwords: none goes
    // into the file in clear while one is there. Where the keyring cannot be
    // asked (no session bus, or one not reached), only a password the file
    // evidently keeps is replaced there, as every writer of a password does.
    const bool unasked = KeyringUnasked(presence);
    const bool keyring = presence != platform::KeyringPresence::None && !unasked;

    // Only the passwords the user changed are written. With a keyring they
    // go there first, outside the file's lock (the keyring answers over the
    // session bus), and come back out when the file cannot follow. A text
    // still in the file moves there only once the keyring answers.
    const auto changesSecret = [&](const std::string& key, const std::string& value) {
        if (presence == platform::KeyringPresence::NotAnswering && secrets.KeptInFile(key, value)) return false;
        return secrets.NeedsWrite(key, value);
    };
    const bool clearsConfirmation =
        settings.proxy_pwd.empty() && changesSecret(std::string(SettingKeyOf(&AgentSettings::proxy_pwd).name), "");
    if (clearsConfirmation) settings.proxy_conf_pwd.clear();
    const auto writesSecret = [&](const PreferenceField& field) {
        if (!IsSecret(field)) return false;
        return changesSecret(Name(field), PreferenceValueText(settings, field)) ||
               (clearsConfirmation && IsProxyConfirmation(field));
    };
    if (unasked) {
        for (const PreferenceField& field : PreferenceFields()) {
            if (!writesSecret(field)) continue;
            // The confirmation goes where the proxy password itself is kept.
            const SettingKey& stored =
                IsProxyConfirmation(field) ? SettingKeyOf(&AgentSettings::proxy_pwd) : *field.key;
            const std::string value = PreferenceValueText(settings, field);
            const std::string refusal = RefusalWhileKeyringUnasked(homeDir, stored, value, presence);
            if (refusal.empty()) continue;
            LogStoreFailed(field, value, refusal);
            show(WriteFailedMessage("the password of " + Name(field) + " is not stored: " + refusal));
            return false;
        }
    }
    PasswordWrites secretWrites;
    if (keyring) {
        for (const PreferenceField& field : PreferenceFields()) {
            if (!writesSecret(field)) continue;
            const std::string value = PreferenceValueText(settings, field);
            const PasswordWrites::Result written = secretWrites.Write(Name(field), value);
            if (written == PasswordWrites::Result::Written) continue;
            const std::string reason = PasswordWrites::Reason(Name(field), written);
            WriteLogFatal(
                "bad hr: " + std::to_string(kRefusedValue) + "; error: the keyring " +
                    (written == PasswordWrites::Result::OldUnreadable ? "did not give the stored value"
                     : written == PasswordWrites::Result::BusSilent   ? "could not be asked (no session bus answer)"
                     : written == PasswordWrites::Result::BusUnreachable
                         ? "could not be asked (the session bus could not be reached)"
                     : written == PasswordWrites::Result::Unknown ? "did not answer"
                                                                  : "refused the value"),
                LocationText(kUnit, field.saveLine + 3));
            LogStoreFailed(field, value, reason);
            const std::string undone = PasswordWrites::UndoText(secretWrites.Undo());
            show(WriteFailedMessage(undone.empty() ? reason : reason + "; " + undone));
            return false;
        }
    }

    std::string registryFolder;
    std::vector<ChangedValue> changed;
    std::string refusal;  // why the document was not saved, once a key stopped it
    std::string error;
    ConfigEditResult result = EditConfigFile(
        homeDir,
        [&](platform::XmlFile& file) {
            const pugi::xml_node fileHost = file.SelectElement("//host");
            // The media host follows a new host; with the host as the file has
            // it, the file's media host (the updater's or the user's) stays.
            const bool hostKept = fileHost && platform::ElementText(fileHost) == settings.host;
            for (const PreferenceField& field : PreferenceFields()) {
                pugi::xml_node node = file.SelectElement("//" + Name(field));
                std::string value;
                if (std::holds_alternative<std::monostate>(field.member)) {
                    value = hostKept && node ? platform::ElementText(node) : DeriveMediaHost(settings.host, hosts);
                } else if (field.key->users & kPrefsSaveOnly) {
                    if (node) value = platform::ElementText(node);  // kept as the file has it
                } else {
                    if (field.key == &SettingKeyOf(&AgentSettings::keep_days_log))
                        settings.keep_days_log = CutKeepDaysLog(settings.keep_days_log);
                    value = PreferenceValueText(settings, field);
                    if (IsDownloadFolder(field)) value = DownloadFolderValue(homeDir, value);
                }
                if (!node) {
                    WriteLogError("No such section in the config file: //" + Name(field),
                                  LocationText(kUnit, field.saveLine));
                    refusal = "the settings file " + path + " has no entry " + Name(field);
                    return false;
                }
                // A password the save does not write keeps its element as the file has it.
                if (IsSecret(field) && !writesSecret(field)) continue;
                // A password in the keyring leaves the empty text in the file.
                const std::string elementText = IsSecret(field) && keyring ? std::string() : value;
                if (!XmlCanHold(elementText)) {
                    WriteLogFatal("bad hr: " + std::to_string(kRefusedValue) +
                                      "; error: the value holds characters that XML does not allow",
                                  LocationText(kUnit, field.saveLine + 3));
                    refusal =
                        "the value of " + Name(field) + " holds control characters that a settings file cannot hold";
                    LogStoreFailed(field, value, refusal);
                    return false;
                }
                if (platform::ElementText(node) != elementText) changed.push_back({&field, value});
                platform::SetElementText(node, elementText);
                if (field.key == &SettingKeyOf(&AgentSettings::audio_download_folder)) registryFolder = value;
            }
            return true;
        },
        &error);

    // The passwords already in the keyring go back out when the file did not follow.
    const std::string undone =
        result == ConfigEditResult::Saved ? std::string() : PasswordWrites::UndoText(secretWrites.Undo());
    switch (result) {
        case ConfigEditResult::Saved:
            // The passwords written are the ones in use from now on.
            for (const PreferenceField& field : PreferenceFields())
                if (writesSecret(field)) NotePasswordStored(Name(field), PreferenceValueText(settings, field));
            // Only a saved file may be followed by the registry.
            StoreDownloadDirInRegistry(registryFolder);
            return true;
        case ConfigEditResult::LoadFailed:
            WriteLogFatal("error loading xml from: " + path, LocationText(kUnit, kSaveLoadFailedLine));
            show(undone.empty() ? std::string("Error trying to load config data.")
                                : "Error trying to load config data.\n" + undone + ".");
            return false;
        case ConfigEditResult::SaveFailed:
            WriteLogFatal("bad hr: -1; error: " + error, LocationText(kUnit, kSaveFailedLine));
            // The whole file was refused: every value it would have changed failed.
            refusal = "the settings file " + path + " could not be written: " + error;
            for (const ChangedValue& value : changed) LogStoreFailed(*value.field, value.value, refusal);
            if (changed.empty())
                WriteLogError("exception while trying to store the settings: " + refusal,
                              LocationText(kUnit, kStoreFailedLine));
            break;
        case ConfigEditResult::Declined:
            break;
    }
    if (!undone.empty()) refusal += (refusal.empty() ? "" : "; ") + undone;
    show(WriteFailedMessage(refusal));
    return false;
}

}  // namespace plenk
