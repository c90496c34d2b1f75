#pragma once
#include "core/settings/SettingKeys.h"
#include "platform/secrets/SecretStore.h"

#include <string>

namespace plenk {

// The stored value of the password `key` whose settings-file element holds
// `elementText` (a text still in the file, else the keyring's entry). A read
// the keyring failed is logged with the key's name, never a value, and with
// `whatFollows`: what the reader does without it.
platform::SecretRead ReadStoredPassword(const SettingKey& key, const std::string& elementText,
                                        const std::string& whatFollows, const std::string& location);

// The same for a reader that only uses the password and never writes it
// back: a read that failed goes without a password for that use, logged.
std::string PasswordForUse(const SettingKey& key, const std::string& elementText);

}  // namespace plenk
