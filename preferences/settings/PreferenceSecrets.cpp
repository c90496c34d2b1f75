/*
 * Keeps, for each password key, what the load's read gave, whether the settings file held the
 * text, and whether the user has since replaced an unreadable value; the save's questions are
 * answered from these three. Loaded has to come before Replace, which does nothing for a key it
 * cannot find, and a second Loaded starts the key afresh.
 */
#include "preferences/settings/PreferenceSecrets.h"

#include <algorithm>

namespace plenk {

void PreferenceSecrets::Loaded(const std::string& key, const platform::SecretRead& read, bool inFile)
{
    m_entries[key] = Entry{read.Value(), inFile, false};
}

bool PreferenceSecrets::Unreadable(const std::string& key) const
{
    const auto entry = m_entries.find(key);
    return entry != m_entries.end() && !entry->second.stored && !entry->second.replaced;
}

bool PreferenceSecrets::Replace(const std::string& key)
{
    if (!Unreadable(key)) return false;
    m_entries[key].replaced = true;
    return true;
}

std::size_t PreferenceSecrets::Replaced() const
{
    return std::count_if(m_entries.begin(), m_entries.end(), [](const auto& entry) { return entry.second.replaced; });
}

bool PreferenceSecrets::NeedsWrite(const std::string& key, const std::string& value) const
{
    const auto found = m_entries.find(key);
    // Not loaded: nothing is known of what is stored, so only a typed value goes.
    if (found == m_entries.end()) return !value.empty();
    const Entry& entry = found->second;
    if (entry.inFile || entry.replaced) return true;
    return entry.stored ? value != *entry.stored : !value.empty();
}

bool PreferenceSecrets::KeptInFile(const std::string& key, const std::string& value) const
{
    const auto found = m_entries.find(key);
    if (found == m_entries.end()) return false;
    const Entry& entry = found->second;
    // A failed read left `stored` without a value, which never equals a string, so it gives false
    // even for an empty `value`.
    return entry.inFile && !entry.replaced && entry.stored == value;
}

}  // namespace plenk
