#include "core/settings/StoredPassword.h"

#include "core/log/Log.h"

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

}  // namespace plenk
