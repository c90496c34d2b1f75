#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace plenk::platform {

enum class SecretReadOutcome {
    Found,         // the keyring (or the settings file) gave the password
    NoEntry,       // the keyring answered that it holds none
    NoKeyring,     // no Secret Service on the session bus now: it may come later
    NoSessionBus,  // this process has no session bus at all: no keyring can be asked
    Failed,        // the keyring did not answer in time, or answered with an error
};

// What a read of a stored password gave. A read that failed (the keyring did
// not answer in time, or answered with an error) has no value at all: it is
// never an empty password, so a reader cannot take it for "none stored".
// Without a keyring to ask, the settings file's empty element is the stored
// text: the value is empty, but the outcome says it was not the keyring's word.
class [[nodiscard]] SecretRead {
public:
    static SecretRead Found(std::string value) { return SecretRead(SecretReadOutcome::Found, std::move(value)); }
    static SecretRead NoEntry() { return SecretRead(SecretReadOutcome::NoEntry, std::string()); }
    static SecretRead NoKeyring() { return SecretRead(SecretReadOutcome::NoKeyring, std::string()); }
    static SecretRead NoSessionBus() { return SecretRead(SecretReadOutcome::NoSessionBus, std::string()); }
    static SecretRead Failure() { return SecretRead(SecretReadOutcome::Failed, std::nullopt); }
    // A failed read whose cause is the session bus: it took the connection
    // and did not answer (a stopped or hung bus daemon).
    static SecretRead SilentSessionBus() { return BusNotReached(Bus::Silent); }
    // A failed read whose cause is the session bus: an address is there, but
    // the bus refused our connection, closed it, or has gone (ended, or
    // restarting). Asked again at the next read.
    static SecretRead UnreachableSessionBus() { return BusNotReached(Bus::Unreachable); }

    SecretReadOutcome Outcome() const { return m_outcome; }
    bool Failed() const { return m_outcome == SecretReadOutcome::Failed; }
    // The keyring's (or the file's) own word: a value, or an answered "none".
    bool Known() const { return m_outcome == SecretReadOutcome::Found || m_outcome == SecretReadOutcome::NoEntry; }
    // The stored value, empty for no entry or no keyring; none when the read failed.
    const std::optional<std::string>& Value() const { return m_value; }
    bool SessionBusSilent() const { return m_bus == Bus::Silent; }
    bool SessionBusUnreachable() const { return m_bus == Bus::Unreachable; }
    // The read failed because the session bus, which is there, was not
    // reached: silent or unreachable. The keyring may hold the password.
    bool SessionBusNotReached() const { return m_bus != Bus::Reached; }

private:
    enum class Bus { Reached, Silent, Unreachable };
    SecretRead(SecretReadOutcome outcome, std::optional<std::string> value)
        : m_outcome(outcome), m_value(std::move(value))
    {
    }
    static SecretRead BusNotReached(Bus bus)
    {
        SecretRead read = Failure();
        read.m_bus = bus;
        return read;
    }
    SecretReadOutcome m_outcome;
    std::optional<std::string> m_value;
    Bus m_bus = Bus::Reached;
};

// Whether the session has a keyring for the passwords. Only a session with
// no Secret Service at all (nothing owns its bus name and nothing would start
// it) has none, and only at the moment it was asked. A keyring that did not
// answer in time, or answered with an error, is there all the same: it may
// hold the passwords. A process that has no session bus (cron, su, an ssh
// session without a user bus) cannot tell: the desktop's keyring may hold them.
// Nor can one whose session bus took the connection and did not answer
// within the keyring's give-up (SessionBusSilent): it may answer later. Nor
// one whose bus is there (an address names it) but refused our connection,
// closed it, or has gone since it answered (SessionBusUnreachable): asked
// again at each call, through a connection made afresh where it can be.
// Only a process with no session bus at all (no address, nothing at
// $XDG_RUNTIME_DIR/bus) has NoSessionBus.
enum class KeyringPresence { None, Answering, NotAnswering, NoSessionBus, SessionBusSilent, SessionBusUnreachable };

// What a keyring write or removal did. Unknown: the keyring did not answer in
// time, and a read back did not tell either; it may still carry it out.
enum class SecretWrite { Done, Refused, Unknown };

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
    // Sets (an empty value removes) the keyring's entry. A write the keyring
    // did not answer in time is read back: what the entry then holds decides.
    virtual SecretWrite Write(const std::string& key, const std::string& value) = 0;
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
    // Own: a scope of its own even inside another one, with a fresh wait:
    // for putting back what a failed save wrote, which its give-up must not skip.
    enum class Nesting { PartOfOuter, Own };
    explicit KeyringGiveUpScope(Nesting nesting = Nesting::PartOfOuter);
    ~KeyringGiveUpScope();
    KeyringGiveUpScope(const KeyringGiveUpScope&) = delete;
    KeyringGiveUpScope& operator=(const KeyringGiveUpScope&) = delete;

private:
    bool m_owner;
    bool* m_outer;
    bool m_gaveUp = false;
};

// Lets every keyring call this process started end, its late answer
// included, and deletes what it left, for at most `limit`; false when some
// call was still unanswered then. A short-lived tool calls it before it
// ends: an answer that came while the process tore down Qt would be read
// with Qt's types gone.
bool FinishKeyringCalls(std::chrono::milliseconds limit);

// The store over the desktop keyring (QtKeychain). A read not answered
// within `giveUp` fails; its call goes on until the keyring answers, and that
// late answer changes nothing. A write not answered in time may still be
// carried out: the store waits once more and reads the entry back, and what
// it holds decides (unknown when that read is not answered). The give-up counts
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

// Called on the writing thread when a keyring write or removal of `key` was
// not answered in time and the store waits once more to learn what the
// keyring holds.
void SetKeyringLateWriteNotice(std::function<void(const std::string& key)> notice);

// For tests: each of the store's own calls to the Secret Service is answered
// (or ended by its time-out) before its answer is listened for, an order a
// busy machine makes now and then.
void AnswerSecretServiceCallsBeforeListening(bool on);

// What a keyring read that has not been answered waits for, as far as can
// be told now: the session bus itself does not answer (or is still being
// connected to), the keyring's unlock prompt waits for the person, or the
// keyring holds its answers.
enum class KeyringWait { SessionBusSilent, Unlock, KeyringSilent };

// Asks that without waiting for anybody: the bus daemon, then the keyring's
// open prompts, each given a few seconds. `answer` runs later, on the
// application's thread. Called on it.
void AskWhatTheKeyringWaitsFor(std::function<void(KeyringWait)> answer);

// The value of a password key whose settings-file element holds `fileText`:
// a text still in the file wins (it moves to the keyring at the next save);
// an empty element means the keyring's entry, or its failed read.
SecretRead StoredSecret(const std::string& key, const std::string& fileText);

// The same without waiting for anybody, for work nobody attends: it returns
// at once, runs no local event loop, and a prompt of the keyring does not
// hold the caller. `answer` runs once, later, on the application's thread
// (a queued call), with what `StoredSecret` would give: when the keyring
// answers, however late (a prompt answered hours later, a silent keyring
// failed by the bus's own time-out). Called on the application's thread.
void StoredSecretWithoutWaiting(const std::string& key, const std::string& fileText,
                                std::function<void(SecretRead)> answer);

}  // namespace plenk::platform
