#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace plenk::platform {

enum class SecretReadOutcome { Found, NoEntry, Failed };

// What a read of a stored password gave. A read that failed (the keyring did
// not answer in time, or answered with an error) has no value at all: it is
// never an empty password, so a reader cannot take it for "none stored".
class [[nodiscard]] SecretRead {
public:
    static SecretRead Found(std::string value) { return SecretRead(SecretReadOutcome::Found, std::move(value)); }
    static SecretRead NoEntry() { return SecretRead(SecretReadOutcome::NoEntry, std::string()); }
    static SecretRead Failure() { return SecretRead(SecretReadOutcome::Failed, std::nullopt); }

    SecretReadOutcome Outcome() const { return m_outcome; }
    bool Failed() const { return m_outcome == SecretReadOutcome::Failed; }
    // The stored value, empty for no entry; none when the read failed.
    const std::optional<std::string>& Value() const { return m_value; }

private:
    SecretRead(SecretReadOutcome outcome, std::optional<std::string> value)
        : m_outcome(outcome), m_value(std::move(value))
    {
    }
    SecretReadOutcome m_outcome;
    std::optional<std::string> m_value;
};

// Whether the session has a keyring for the passwords. Only a session with
// no Secret Service at all (nothing owns its bus name and nothing would start
// it) has none, and only at the moment it was asked. A keyring that did not
// answer in time, or answered with an error, is there all the same: it may
// hold the passwords.
enum class KeyringPresence { None, Answering, NotAnswering };

// Where stored passwords live: the desktop keyring (one entry per settings
// key), or, in a session without one, nowhere but the settings file itself,
// which is then kept to its owner (0600). Every reader and writer of a
// password goes through the active store.
class SecretStore {
public:
    virtual ~SecretStore() = default;
    // Answering holds for the run once found; None and NotAnswering are
    // asked again at each call, so a keyring that starts late is found.
    virtual KeyringPresence Presence() = 0;
    // True when a keyring answers (the settings file keeps empty texts).
    bool HasKeyring() { return Presence() == KeyringPresence::Answering; }
    // The keyring's entry for `key`: no entry when the keyring lists none, or
    // when the bus says now that there is no keyring at all; a failure when
    // the keyring did not answer, answered with an error, or lists the entry
    // without giving its secret (locked, its unlock prompt dismissed).
    virtual SecretRead Read(const std::string& key) = 0;
    // Sets (an empty value removes) the keyring's entry; false when it failed.
    virtual bool Write(const std::string& key, const std::string& value) = 0;
};

// The store in use, one for every reader and writer of a password: the
// keyring over QtKeychain, which needs the process's Qt application object
// (made before the first password is read or written). Without one the
// keyring cannot be asked: reads fail and writes are refused, never taken for
// a session without a keyring, unless the process has no session bus at all.
SecretStore& ActiveSecretStore();

// Replaces the active store (null restores the automatic choice).
void SetSecretStore(std::unique_ptr<SecretStore> store);

// A keyring that has not answered a read or write within this time fails
// that read or write.
inline constexpr std::chrono::milliseconds kKeyringGiveUp{10000};

// Held over one load or save of the settings on this thread: one wait for
// the keyring per scope, whatever ends it. Once one of its keyring calls has
// given up waiting, failed after its give-up fell, was ended by the bus's own
// time-out, or met an entry whose unlock the person refused, its later calls
// fail at once rather than wait or ask the person again. The next scope asks
// the keyring again. A scope opened inside another one is part of the outer
// one.
class KeyringGiveUpScope {
public:
    KeyringGiveUpScope();
    ~KeyringGiveUpScope();
    KeyringGiveUpScope(const KeyringGiveUpScope&) = delete;
    KeyringGiveUpScope& operator=(const KeyringGiveUpScope&) = delete;

private:
    bool m_owner;
    bool m_gaveUp = false;
};

// The store over the desktop keyring (QtKeychain). A read or write not
// answered within `giveUp` fails, nothing written; its call goes on until the
// keyring answers, and that late answer changes nothing. The give-up counts
// the keyring's time, not a person's: while a prompt of the keyring is shown
// (its unlock prompt, or the one asking for the password of a new user's first
// keyring) the wait goes on, however long, and once the prompt is answered the
// keyring has a whole `giveUp` again; an ending still ends the wait
// (`SetKeyringWaitScope`). A keyring that only says it is locked, with no
// prompt shown, is a keyring that does not answer.
std::unique_ptr<SecretStore> MakeKeyringSecretStore(std::chrono::milliseconds giveUp = kKeyringGiveUp);

// Held around each wait for the keyring, which runs a local event loop: the
// windows count it among their nested loops, and an ending calls `giveUp`,
// which ends that wait as a give-up would. None installed: nothing is held.
using KeyringWaitScope = std::function<std::shared_ptr<void>(std::function<void()> giveUp)>;
void SetKeyringWaitScope(KeyringWaitScope scope);

// Called on the waiting thread, once per wait, when a wait for the keyring
// goes on past its give-up because a prompt of the keyring is shown and waits
// for the user.
void SetKeyringPromptNotice(std::function<void()> notice);

// The value of a password key whose settings-file element holds `fileText`:
// a text still in the file wins (it moves to the keyring at the next save);
// an empty element means the keyring's entry, or its failed read.
SecretRead StoredSecret(const std::string& key, const std::string& fileText);

}  // namespace plenk::platform
