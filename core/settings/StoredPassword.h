#pragma once
#include "core/settings/SettingKeys.h"
#include "platform/secrets/SecretStore.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace plenk {

// The stored value of the password `key` whose settings-file element holds
// `elementText` (a text still in the file, else the keyring's entry). A read
// the keyring failed is logged with the key's name, never a value, and with
// `whatFollows`: what the reader does without it.
platform::SecretRead ReadStoredPassword(const SettingKey& key, const std::string& elementText,
                                        const std::string& whatFollows, const std::string& location);

// Why a read gave no password of the keyring's own word, in words for a log
// line or a message (never a value); empty for a read that gave one.
std::string UnreadPasswordCause(const platform::SecretRead& read);

// The same for a reader that only uses the password and never writes it
// back. A read that could not be made (a failed read, or no keyring on the
// bus yet) keeps the password this process had in use, from an earlier read
// or store; without one it goes without a password for that use, said by
// key, with why, and owed a read again when it is next needed.
std::string PasswordForUse(const SettingKey& key, const std::string& elementText);

// What a program does without a password its load could not have, as its
// log line says: reads it again when it is next needed (PLENKAPP, through
// `ReadUnreadPasswordWithoutWaiting`), or, in a program that reads its settings once,
// goes without it for the run.
enum class UnreadPasswordUse { ReadAgainWhenNeeded, WithoutForThisRun };
void SetUnreadPasswordUse(UnreadPasswordUse use);

// A password this process stored (or saw stored): it is the one in use from
// now on, kept while a later read cannot be made.
void NotePasswordStored(const std::string& key, const std::string& value);

// Whether a load could not have the password `key` and owes it a read again.
bool IsPasswordUnread(const SettingKey& key);

// Where a password stands for a reader that would wait for it: had (read,
// or a value in use), owed by a read whose answer may still come (a session
// bus that does not answer, a keyring that holds its answers or waits for
// its unlock), or owed where no answer can come (no keyring on the bus, no
// session bus, an address where no bus can be reached): a reader then goes
// on with what it has, and a password given later is used from its next read.
struct PasswordOutlook {
    enum class Kind { Had, MayCome, NoneCanCome };
    Kind kind = Kind::Had;
    // What stands in the way, in words for a log line or the user (never a
    // value): "the session bus does not answer ..."; empty when had.
    std::string cause;
};

// Asks where the password `key` stands, holding nothing: `answer` runs on the
// calling thread (the application's), at once or, where a read is under way,
// once the bus and the keyring have said what it waits for.
void AskPasswordOutlook(const SettingKey& key, std::function<void(const PasswordOutlook&)> answer);

// Tells whoever waits for the password `key`: `told` runs once, when a read
// or a store gives the password, or a read finds that no answer can come,
// on the thread that learnt it, never once the returned handle is gone (its
// end waits for a call under way). `told` only hands the news on (a queued
// call) and asks again what it needs (AskPasswordOutlook).
[[nodiscard]] std::shared_ptr<void> WhenPasswordSettles(const SettingKey& key, std::function<void()> told);

// What a read again of a password gave: the password, now in the connection
// values, or none when it put none there (the keyring still does not give
// it, or a load had it meanwhile).
using PasswordReadAgain = std::function<void(const std::optional<std::string>& password)>;

// Reads again, without waiting for anybody (no local event loop, no wait at
// a prompt of the keyring), the password `key` of the settings file in
// `homeFolder` that a load could not have; false when none is owed, and
// nothing is asked. One read at a time: one asked for while another is
// under way gets that one's answer. `answered` runs later, on the calling
// thread (the application's), when the keyring answers, however late; a
// password it still does not give is asked again when next needed.
bool ReadUnreadPasswordWithoutWaiting(const SettingKey& key, const std::string& homeFolder, PasswordReadAgain answered);

// The confirmation that follows `key` wherever the password is set or
// cleared (the proxy password's), or null.
const SettingKey* PasswordConfirmationOf(const SettingKey& key);

// Puts passwords into the keyring and puts the old ones back when what
// follows (another password, the settings file) fails. An entry whose old
// value cannot be read is not replaced: it could not be put back.
class PasswordWrites final {
public:
    // BusSilent, BusUnreachable: the old entry could not be read because the
    // session bus did not answer, or could not be reached.
    enum class Result { Written, OldUnreadable, BusSilent, BusUnreachable, Refused, Unknown };
    Result Write(const std::string& key, const std::string& value);
    // Puts back every entry this object wrote, or may have written, with a
    // wait of its own (a give-up of the save does not skip it). Returns the
    // keys the keyring did not confirm as put back, each logged.
    std::vector<std::string> Undo();

    // Why a write of `key` did not happen, in words for the user (never a value).
    static std::string Reason(const std::string& key, Result result);
    // What an undo left, for the user: empty when everything was put back.
    static std::string UndoText(const std::vector<std::string>& notPutBack);

private:
    std::map<std::string, std::string> m_old;
};

// True when the desktop keyring cannot be asked: the process has no session
// bus, or its bus did not answer or could not be reached.
bool KeyringUnasked(platform::KeyringPresence presence);

// Where the keyring cannot be asked (`presence`, KeyringUnasked), a password
// whose own element in the settings file holds a text is replaced there (the
// file storage is then evident): empty. Otherwise why `value` is not stored
// there, naming what stood in the way. Every writer of a password follows it.
std::string RefusalWhileKeyringUnasked(const std::string& homeFolder, const SettingKey& key, const std::string& value,
                                       platform::KeyringPresence presence);

// Stores the password `key` (and its confirmation, for the proxy password)
// where its readers look: with a keyring that answers, in the keyring, its
// element emptied (a text in the file would hide it); with no Secret Service
// on the bus (asked now), in the element of the settings file (kept 0600).
// A process that has no session bus, or whose bus does not answer or cannot
// be reached, cannot tell whether the desktop's keyring holds the password: only the
// password's own element, when it already holds it (the file storage is then
// evident), takes the new one. While a keyring may be
// there but does not answer, or answers with an error, nothing is stored:
// false, with `error` saying why and what the keyring holds. Nothing is half
// done: a file that cannot follow the keyring gets the old entry back. A
// clear made in the file without asking the keyring is done, with `error`
// saying that a keyring may still hold a password.
bool StorePassword(const std::string& homeFolder, const SettingKey& key, const std::string& value,
                   std::string* error = nullptr);

}  // namespace plenk
