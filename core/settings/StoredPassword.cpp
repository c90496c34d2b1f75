#include "core/settings/StoredPassword.h"

#include "core/log/Log.h"
#include "core/settings/SettingsFile.h"

namespace plenk {

platform::SecretRead ReadStoredPassword(const SettingKey& key, const std::string& elementText,
                                        const std::string& whatFollows, const std::string& location)
{
    platform::SecretRead read = platform::StoredSecret(std::string(key.name), elementText);
    if (read.Failed())
        WriteLogError("the keyring did not give the stored password of //" + std::string(key.name) +
                          " (it did not answer in time, or refused); " + whatFollows,
                      location);
    return read;
}

std::string PasswordForUse(const SettingKey& key, const std::string& elementText)
{
    const platform::SecretRead read =
        ReadStoredPassword(key, elementText, "it is used as empty this time", PLENK_LOCATION("Utility"));
    return read.Value().value_or(std::string());
}

PasswordWrites::Result PasswordWrites::Write(const std::string& key, const std::string& value)
{
    platform::SecretStore& store = platform::ActiveSecretStore();
    const platform::SecretRead old = store.Read(key);
    if (old.Failed()) return Result::OldUnreadable;
    m_old.emplace(key, *old.Value());
    return store.Write(key, value) ? Result::Written : Result::Refused;
}

void PasswordWrites::Undo()
{
    for (const auto& [key, value] : m_old) platform::ActiveSecretStore().Write(key, value);
    m_old.clear();
}

std::string PasswordWrites::Reason(const std::string& key, Result result)
{
    return result == Result::OldUnreadable
               ? "the keyring did not give the stored password of " + key + ", which is left as it was"
               : "the keyring refused the password of " + key;
}

bool StorePassword(const std::string& homeFolder, const SettingKey& key, const std::string& value,
                   std::string* error)
{
    const std::string name(key.name);
    const auto fail = [&](const std::string& why) {
        WriteLogError("the password of //" + name + " is not stored: " + why, PLENK_LOCATION("Utility"));
        if (error) *error = why;
        return false;
    };
    // One wait for the keyring over the whole store.
    const platform::KeyringGiveUpScope waitOnce;
    switch (platform::ActiveSecretStore().Presence()) {
        case platform::KeyringPresence::None:
            // No Secret Service at this moment: the file is the password's only place.
            return WriteConfigValue(homeFolder, name, value, error);
        case platform::KeyringPresence::NotAnswering:
            return fail("the keyring did not answer in time, or answered with an error; a password does not go "
                        "into the settings file while a keyring may hold it");
        case platform::KeyringPresence::Answering:
            break;
    }
    PasswordWrites writes;
    const PasswordWrites::Result written = writes.Write(name, value);
    if (written != PasswordWrites::Result::Written) return fail(PasswordWrites::Reason(name, written));
    std::string fileError;
    bool missing = false;
    const ConfigEditResult emptied = EditConfigFile(
        homeFolder,
        [&](platform::XmlFile& file) {
            pugi::xml_node node = file.SelectElement("//" + name);
            if (!node) {
                missing = true;
                return false;
            }
            if (platform::ElementText(node).empty()) return false;
            platform::SetElementText(node, "");
            return true;
        },
        &fileError);
    if (emptied == ConfigEditResult::Saved || (emptied == ConfigEditResult::Declined && !missing)) return true;
    writes.Undo();
    if (missing) {
        WriteLogError("No such section in the config file: //" + name, PLENK_LOCATION("Utility"));
        fileError = "no element //" + name + " in the settings file";
    }
    return fail("the settings file could not follow the keyring (" + fileError + "); the keyring's entry is put back");
}

}  // namespace plenk
