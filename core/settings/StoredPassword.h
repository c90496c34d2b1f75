#pragma once
#include "core/settings/SettingKeys.h"
#include "platform/secrets/SecretStore.h"

#include <map>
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

// Puts passwords into the keyring and puts the old ones back when what
// follows (the settings file) fails. An entry whose old value cannot be read
// is not replaced: it could not be put back.
class PasswordWrites final {
public:
    enum class Result { Written, OldUnreadable, Refused };
    Result Write(const std::string& key, const std::string& value);
    void Undo();

    // Why a write of `key` did not happen, in words for the user (never a value).
    static std::string Reason(const std::string& key, Result result);

private:
    std::map<std::string, std::string> m_old;
};

// Stores the password `key` where its readers look: with a keyring that
// answers, in the keyring, its element emptied (a text in the file would hide
// it); with no Secret Service on the bus (asked now), in the element of the
// settings file (kept 0600). While a keyring may be there but does not
// answer, or answers with an error, nothing is stored: false, with `error`
// saying why. Nothing is half done: a file that cannot follow the keyring
// gets the old entry back.
bool StorePassword(const std::string& homeFolder, const SettingKey& key, const std::string& value,
                   std::string* error = nullptr);

}  // namespace plenk
