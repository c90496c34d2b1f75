#pragma once
#include "preferences/settings/MediaHostTable.h"
#include "preferences/settings/PreferenceSecrets.h"
#include "preferences/settings/PreferenceSettings.h"

#include <functional>
#include <string>

namespace plenk {

// Shows one of the load's or save's messages to the user.
using PreferenceMessage = std::function<void(const std::string& text)>;

// Fills `settings` from <homeDir>/data/config/config.xml, key by key in the
// load order. Every key is read: a missing element gets its default with one
// log line. An unreadable file gives every key its default. Passwords come
// through the secret store; what each read gave goes to `secrets`, and a
// password the keyring could not give is logged and left empty. True only
// when the file had every key.
bool LoadPreferenceSettings(const std::string& homeDir, PreferenceSettings& settings, PreferenceSecrets& secrets,
                            const PreferenceMessage& show);

// Writes the 113 keys in one locked, atomic read-change-save, in the save
// order; nothing is written when one key fails. devovovar_protocol comes from
// `host` by `hosts` when `host` differs from the file's; keep_days_log is cut to its number (in `settings` too);
// web_root and session_user_login keep the file's texts. Only the passwords
// that `secrets` (the load's) says changed are written, the rest left as
// stored; with a keyring they go there and their elements hold the empty
// text. A proxy password the save clears clears its confirmation
// (proxy_conf_pwd) too. A keyring that does not give a changed password's old
// value fails the save, as it could not be put back. The registry's
// download folder is written only once the file is saved. Every failure shows
// its message; a failed write's message says why under its first line, and
// its log lines name each key whose value could not be stored (the keys the
// save changed, when the file as a whole was refused). Passwords never reach
// a log line or a message.
bool SavePreferenceSettings(const std::string& homeDir, PreferenceSettings& settings, const PreferenceSecrets& secrets,
                            const MediaHostTable& hosts, const PreferenceMessage& show);

// keep_days_log as the save cuts it: trailing blanks and letters of " Days" removed.
std::string CutKeepDaysLog(const std::string& text);

}  // namespace plenk
