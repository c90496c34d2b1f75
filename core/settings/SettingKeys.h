#pragma once
#include "core/settings/AgentSettings.h"
#include "core/settings/ConnectionSettings.h"

#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace plenk {

// How a key's text is read and written.
enum class SettingEncoding {
    YesNo,    // "yes" / "no"; only exactly "yes" reads as 1
    OneZero,  // "1" / "0"; only exactly "1" reads as 1
    Integer,  // "%d"; read as C atoi (leading number, else 0)
    Text,     // unchanged (a number field reads it as C atoi)
};

// Who reads or writes a key (a key can have several users).
enum SettingUser : unsigned {
    kPrefs = 1u << 0,          // loaded and saved by the preferences dialog
    kPrefsSaveOnly = 1u << 1,  // saved by the preferences dialog, not loaded
    kAgent = 1u << 2,          // read by the start-up load into AgentSettings
    kMerge = 1u << 4,          // carried by the updater's merge
    kUpdaterServer = 1u << 5,  // read by the updater's server settings
    kReadOne = 1u << 6,        // read one at a time (ReadSetting)
    kWriteOne = 1u << 7,       // written one at a time (WriteSetting)
    kSecret = 1u << 8,         // a password: kept in the keyring when there is one, never logged
};

using IntSetting = int AgentSettings::*;
using TextSetting = std::string AgentSettings::*;
using ConnectionSetting = std::string ConnectionSettings::*;

// One row of the settings table: the key's name in config.xml, its encoding,
// its shipped text, its users and the fields it fills.
struct SettingKey {
    std::string_view name;
    SettingEncoding encoding;
    std::string_view defaultText;  // the text of the shipped config.xml
    unsigned users;
    std::variant<IntSetting, TextSetting> field;
    ConnectionSetting connection = nullptr;  // also a connection value when set
};

// Every key of config.xml, in the order of the updater's merge table (the
// first 124 rows are the merge's), followed by the keys that only the
// start-up load reads.
std::span<const SettingKey> AllSettingKeys();

// The first 124 rows: what the updater's merge carries, in its order.
std::span<const SettingKey> MergeSettingKeys();

const SettingKey* FindSettingKey(std::string_view name);

// The row that binds `field`; every settings field has one.
const SettingKey& SettingKeyOf(IntSetting field);
const SettingKey& SettingKeyOf(TextSetting field);

// A key's text into its field, decoded by its encoding, and back.
void SetSettingFromText(AgentSettings& settings, const SettingKey& key, std::string_view text);
std::string SettingText(const AgentSettings& settings, const SettingKey& key);

// The encodings, as one place for every reader and writer.
int ReadYesNo(std::string_view text);
int ReadOneZero(std::string_view text);
int ReadInteger(std::string_view text);  // C atoi semantics, no overflow
const char* WriteYesNo(int value);
const char* WriteOneZero(int value);
std::string WriteInteger(int value);

}  // namespace plenk
