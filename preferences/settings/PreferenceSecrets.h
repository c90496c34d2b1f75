#pragma once
#include "platform/secrets/SecretStore.h"

#include <cstddef>
#include <map>
#include <optional>
#include <string>

namespace plenk {

// What the preferences load learnt of each password, kept for the save: a
// password is written only where the user changed it, and one whose stored
// value could not be read stays as stored unless the user replaced it.
class PreferenceSecrets {
public:
    // The load's read of `key`; `inFile`: the settings file held the text
    // itself (it moves to the keyring at the next save).
    void Loaded(const std::string& key, const platform::SecretRead& read, bool inFile);

    // True while the stored value of `key` is unknown to the dialog: its read
    // failed and the user has not replaced it.
    bool Unreadable(const std::string& key) const;

    // The user edited the field of `key`. Where the stored value could not be
    // read, what the field holds now replaces it, an empty field removing it.
    // True when that changed what the save writes.
    bool Replace(const std::string& key);

    // How many unreadable passwords the user has replaced.
    std::size_t Replaced() const;

    // Whether the save writes `value` as the password of `key`: a text from
    // the file always (it moves); else only a value that differs from the
    // stored one, or, where that is unknown, a typed one or a replacement.
    bool NeedsWrite(const std::string& key, const std::string& value) const;

    // True when `value` is the text the settings file itself held for `key`
    // at the load, unchanged since.
    bool KeptInFile(const std::string& key, const std::string& value) const;

private:
    struct Entry {
        std::optional<std::string> stored;  // none: the read failed
        bool inFile = false;
        bool replaced = false;
    };
    std::map<std::string, Entry> m_entries;
};

}  // namespace plenk
