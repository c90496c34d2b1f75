#include "core/settings/StoredPassword.h"

#include "core/log/Log.h"
#include "core/settings/SettingsFile.h"
#include "platform/secrets/QtSessionBus.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>

namespace plenk {

namespace {

constexpr char kNoBusCause[] = "no session bus: the desktop keyring cannot be asked";
// A session bus that did not answer: asked again at the next read.
constexpr char kSilentBusCause[] = "the session bus did not answer, so the desktop keyring could not be asked";
// A session bus that is there and turned us away, or went: asked again at the next read.
constexpr char kUnreachableBusCause[] =
    "the session bus could not be reached (it refused the connection or closed it), so the desktop keyring could "
    "not be asked";
constexpr char kReadAgain[] = "it is taken as empty for now and read again when it is next needed";
constexpr char kWithoutForThisRun[] = "it is taken as empty for this run and not read again";
constexpr char kKeptInUse[] = "the password in use is kept until a read gives it again";

std::atomic<UnreadPasswordUse> g_unreadUse{UnreadPasswordUse::ReadAgainWhenNeeded};

const char* WhatFollowsAnUnreadPassword()
{
    return g_unreadUse == UnreadPasswordUse::ReadAgainWhenNeeded ? kReadAgain : kWithoutForThisRun;
}

// The passwords a load could not have: read again when next needed.
std::mutex g_unreadMutex;
std::set<std::string> g_unread;
// What the last read of each of them gave: whether an answer may still come.
std::map<std::string, platform::SecretRead> g_lastUnreadRead;
// Those being read again, with who waits for each answer.
std::map<std::string, std::vector<PasswordReadAgain>> g_readingAgain;
// Those said to be unreadable for the run (a held bus).
std::set<std::string> g_heldSaid;
// What each password's last read that gave one (or its last store) had: a
// later read that cannot be made keeps it in use rather than empty it.
std::map<std::string, std::string> g_inUse;

// Who waits for a password to settle (WhenPasswordSettles). The mutex is
// also held while one is told, so that a handle's end waits for its call.
struct SettleWaiter {
    std::string key;
    std::function<void()> told;
};
std::mutex g_waitersMutex;
std::map<std::uint64_t, SettleWaiter> g_waiters;
std::uint64_t g_lastWaiter = 0;

bool SomebodyWaitsFor(const std::string& key)
{
    std::lock_guard lock(g_waitersMutex);
    return std::any_of(g_waiters.begin(), g_waiters.end(), [&](const auto& each) { return each.second.key == key; });
}

void TellSettled(const std::string& key)
{
    std::lock_guard lock(g_waitersMutex);
    for (auto it = g_waiters.begin(); it != g_waiters.end();) {
        if (it->second.key != key) {
            ++it;
            continue;
        }
        const std::function<void()> told = std::move(it->second.told);
        it = g_waiters.erase(it);
        told();
    }
}

// Whether the start-up could not have it: a failed read, or no keyring on
// the bus yet. Without any session bus the settings file is the only place,
// and its empty element is the password.
bool Unsettled(const platform::SecretRead& read)
{
    return !read.Known() && read.Outcome() != platform::SecretReadOutcome::NoSessionBus;
}

// Whether a read that did not give the password may be followed by one that
// does while somebody waits: a bus that did not answer may yet, and a keyring
// that did not answer in time, or answered with an error, is there. None
// comes without a keyring on the bus, without a session bus, or from an
// address where no bus can be reached: the keyring must first come there.
bool AnswerMayCome(const platform::SecretRead& read)
{
    if (read.SessionBusSilent()) return true;
    return read.Failed() && !read.SessionBusUnreachable();
}

// Under g_unreadMutex. True when the password was owed a read.
bool NoteInUse(const std::string& key, const std::string& value)
{
    g_lastUnreadRead.erase(key);
    g_inUse[key] = value;
    return g_unread.erase(key) > 0;
}

// What stands in the way of a password, in the words of a reader that waits.
constexpr char kBusSilentWait[] = "the session bus does not answer, so the desktop keyring cannot be asked";
constexpr char kBusUnreachableWait[] =
    "no session bus can be reached at its address (nothing listens there, or it refused or closed the connection), "
    "so the desktop keyring cannot be asked";
constexpr char kNoKeyringWait[] = "no keyring (Secret Service) is on the session bus";
constexpr char kKeyringSilentWait[] = "the desktop keyring has not answered: it holds its answers";
constexpr char kUnlockWait[] = "the desktop keyring waits for its unlock: unlock it in its prompt";
constexpr char kKeyringFailedWait[] =
    "the desktop keyring did not give it (it did not answer in time, or answered with an error or a refusal)";

PasswordOutlook OutlookOfLastRead(const platform::SecretRead& read)
{
    using Kind = PasswordOutlook::Kind;
    if (read.SessionBusSilent()) return {Kind::MayCome, kBusSilentWait};
    if (read.SessionBusUnreachable()) return {Kind::NoneCanCome, kBusUnreachableWait};
    if (read.Outcome() == platform::SecretReadOutcome::NoKeyring) return {Kind::NoneCanCome, kNoKeyringWait};
    if (read.Outcome() == platform::SecretReadOutcome::NoSessionBus) return {Kind::NoneCanCome, kNoBusCause};
    return {Kind::MayCome, kKeyringFailedWait};
}

PasswordOutlook OutlookOfReadUnderWay(platform::KeyringWait wait)
{
    switch (wait) {
        case platform::KeyringWait::SessionBusSilent:
            return {PasswordOutlook::Kind::MayCome, kBusSilentWait};
        case platform::KeyringWait::Unlock:
            return {PasswordOutlook::Kind::MayCome, kUnlockWait};
        case platform::KeyringWait::KeyringSilent:
            break;
    }
    return {PasswordOutlook::Kind::MayCome, kKeyringSilentWait};
}

}  // namespace

std::string UnreadPasswordCause(const platform::SecretRead& read)
{
    switch (read.Outcome()) {
        case platform::SecretReadOutcome::Found:
        case platform::SecretReadOutcome::NoEntry:
            return {};
        case platform::SecretReadOutcome::NoKeyring:
            return "no keyring (Secret Service) is on the session bus yet";
        case platform::SecretReadOutcome::NoSessionBus:
            return kNoBusCause;
        case platform::SecretReadOutcome::Failed:
            break;
    }
    if (read.SessionBusSilent()) return kSilentBusCause;
    if (read.SessionBusUnreachable()) return kUnreachableBusCause;
    return "the keyring did not give it (it did not answer in time, refused or stayed locked)";
}

void SetUnreadPasswordUse(UnreadPasswordUse use) { g_unreadUse = use; }

platform::SecretRead ReadStoredPassword(const SettingKey& key, const std::string& elementText,
                                        const std::string& whatFollows, const std::string& location)
{
    platform::SecretRead read = platform::StoredSecret(std::string(key.name), elementText);
    if (read.SessionBusNotReached())
        WriteLogError("the stored password of //" + std::string(key.name) +
                          " could not be read: " + UnreadPasswordCause(read) + "; " + whatFollows,
                      location);
    else if (read.Failed())
        WriteLogError("the keyring did not give the stored password of //" + std::string(key.name) +
                          " (it did not answer in time, or refused); " + whatFollows,
                      location);
    return read;
}

std::string PasswordForUse(const SettingKey& key, const std::string& elementText)
{
    const std::string name(key.name);
    // One line says what the reader does without the password: a value in
    // use is kept, else it goes without.
    bool hadInUse = false;
    {
        std::lock_guard lock(g_unreadMutex);
        hadInUse = g_inUse.contains(name);
    }
    const char* const whatFollows = hadInUse ? kKeptInUse : WhatFollowsAnUnreadPassword();
    const platform::SecretRead read = ReadStoredPassword(key, elementText, whatFollows, PLENK_LOCATION("Utility"));
    if (read.Outcome() == platform::SecretReadOutcome::NoKeyring)
        WriteLogError("the stored password of //" + name + " could not be read: " + UnreadPasswordCause(read) + "; " +
                          whatFollows,
                      PLENK_LOCATION("Utility"));
    std::string value;
    bool settles = false;
    {
        std::lock_guard lock(g_unreadMutex);
        if (!Unsettled(read)) {
            settles = NoteInUse(name, read.Value().value_or(std::string()));
            value = g_inUse[name];
        } else if (const auto had = g_inUse.find(name); had != g_inUse.end()) {
            // Unknown is never empty: a password this process had stays in use.
            value = had->second;
        } else {
            g_unread.insert(name);
            g_lastUnreadRead.insert_or_assign(name, read);
            settles = !AnswerMayCome(read);
        }
    }
    if (settles) TellSettled(name);
    return value;
}

void NotePasswordStored(const std::string& key, const std::string& value)
{
    bool wasUnread = false;
    {
        std::lock_guard lock(g_unreadMutex);
        wasUnread = NoteInUse(key, value);
    }
    if (wasUnread) TellSettled(key);
}

bool IsPasswordUnread(const SettingKey& key)
{
    std::lock_guard lock(g_unreadMutex);
    return g_unread.contains(std::string(key.name));
}

void AskPasswordOutlook(const SettingKey& key, std::function<void(const PasswordOutlook&)> answer)
{
    const std::string name(key.name);
    std::optional<PasswordOutlook> known;
    {
        std::lock_guard lock(g_unreadMutex);
        const auto last = g_lastUnreadRead.find(name);
        if (!g_unread.contains(name))
            known = PasswordOutlook{};
        else if (!g_readingAgain.contains(name) && last != g_lastUnreadRead.end())
            known = OutlookOfLastRead(last->second);
    }
    if (known) return answer(*known);
    // A read under way has not been answered: what it waits for decides the words.
    platform::AskWhatTheKeyringWaitsFor([key = &key, answer = std::move(answer)](platform::KeyringWait wait) {
        if (!IsPasswordUnread(*key)) return answer(PasswordOutlook{});
        answer(OutlookOfReadUnderWay(wait));
    });
}

std::shared_ptr<void> WhenPasswordSettles(const SettingKey& key, std::function<void()> told)
{
    std::uint64_t id = 0;
    {
        std::lock_guard lock(g_waitersMutex);
        id = ++g_lastWaiter;
        g_waiters.emplace(id, SettleWaiter{std::string(key.name), std::move(told)});
    }
    return std::shared_ptr<void>(nullptr, [id](void*) {
        std::lock_guard lock(g_waitersMutex);
        g_waiters.erase(id);
    });
}

bool ReadUnreadPasswordWithoutWaiting(const SettingKey& key, const std::string& homeFolder, PasswordReadAgain answered)
{
    const std::string name(key.name);
    if (!IsPasswordUnread(key)) return false;
    // A bus that took the keyring's connection and never finished it is not
    // asked again in this run: said once, and the password goes without.
    if (platform::QtSessionBusHeld()) {
        std::lock_guard lock(g_unreadMutex);
        if (g_heldSaid.insert(name).second)
            WriteLogError("the stored password of //" + name +
                              " is not read in this run: the session bus took the keyring's connection and did not "
                              "answer, so the desktop keyring cannot be asked until the program starts again; what "
                              "needs it goes without it",
                          PLENK_LOCATION("Utility"));
        return false;
    }
    platform::XmlFile file;
    const pugi::xml_node node = ReadConfigFile(homeFolder, file) ? file.SelectElement("//" + name) : pugi::xml_node();
    if (!node) return false;  // asked again next time
    {
        std::lock_guard lock(g_unreadMutex);
        auto [reading, first] = g_readingAgain.try_emplace(name);
        reading->second.push_back(std::move(answered));
        if (!first) return true;
    }
    const auto started = std::chrono::steady_clock::now();
    platform::StoredSecretWithoutWaiting(
        name, platform::ElementText(node), [&key, name, homeFolder, started](platform::SecretRead read) {
            // A load that had it meanwhile is newer than this answer.
            bool settled = false;
            bool noneCanCome = false;
            std::vector<PasswordReadAgain> waiting;
            {
                std::lock_guard lock(g_unreadMutex);
                const bool owed = g_unread.contains(name);
                settled = !Unsettled(read) && owed;
                if (settled) NoteInUse(name, read.Value().value_or(std::string()));
                if (owed && Unsettled(read)) {
                    g_lastUnreadRead.insert_or_assign(name, read);
                    noneCanCome = !AnswerMayCome(read);
                }
                waiting = std::move(g_readingAgain[name]);
                g_readingAgain.erase(name);
            }
            std::optional<std::string> password;
            if (settled) {
                password = read.Value().value_or(std::string());
                WriteLogInfo("the stored password of //" + name + " is read now", PLENK_LOCATION("Utility"));
                if (key.connection) {
                    ConnectionSettings connection = GetConnectionSettings();
                    connection.*key.connection = *password;
                    SetConnectionSettings(connection);
                }
            }
            // A read held for the keyring's whole wait (a held keyring, a
            // silent bus) is made again at once while somebody waits for it, so
            // that a read is under way whenever the answer comes; one that
            // failed quickly is asked again when next needed.
            const bool askAgain = Unsettled(read) && !settled && !noneCanCome &&
                                  std::chrono::steady_clock::now() - started >= platform::kKeyringGiveUp &&
                                  SomebodyWaitsFor(name);
            if (Unsettled(read))
                WriteLogInfo("the stored password of //" + name + " is still not read: " + UnreadPasswordCause(read) +
                                 (askAgain ? "; it is asked for again at once, as a window waits for it"
                                           : "; it is asked for again when it is next needed"),
                             PLENK_LOCATION("Utility"));
            for (const PasswordReadAgain& each : waiting) each(password);
            if (settled || noneCanCome) TellSettled(name);
            if (askAgain) ReadUnreadPasswordWithoutWaiting(key, homeFolder, [](const std::optional<std::string>&) {});
        });
    return true;
}

const SettingKey* PasswordConfirmationOf(const SettingKey& key)
{
    return &key == &SettingKeyOf(&AgentSettings::proxy_pwd) ? &SettingKeyOf(&AgentSettings::proxy_conf_pwd) : nullptr;
}

PasswordWrites::Result PasswordWrites::Write(const std::string& key, const std::string& value)
{
    platform::SecretStore& store = platform::ActiveSecretStore();
    const platform::SecretRead old = store.Read(key);
    if (!old.Known())
        return old.SessionBusSilent()        ? Result::BusSilent
               : old.SessionBusUnreachable() ? Result::BusUnreachable
                                             : Result::OldUnreadable;
    switch (store.Write(key, value)) {
        case platform::SecretWrite::Done:
            m_old.emplace(key, *old.Value());
            return Result::Written;
        case platform::SecretWrite::Unknown:
            // It may still be carried out: the undo puts the old one back all the same.
            m_old.emplace(key, *old.Value());
            return Result::Unknown;
        case platform::SecretWrite::Refused:
            break;
    }
    return Result::Refused;
}

std::vector<std::string> PasswordWrites::Undo()
{
    const platform::KeyringGiveUpScope ownWait(platform::KeyringGiveUpScope::Nesting::Own);
    std::vector<std::string> notPutBack;
    for (const auto& [key, value] : m_old) {
        if (platform::ActiveSecretStore().Write(key, value) == platform::SecretWrite::Done) continue;
        notPutBack.push_back(key);
        WriteLogError("the keyring did not confirm that it put back the stored password of //" + key +
                          ": it may hold the new one",
                      PLENK_LOCATION("Utility"));
    }
    m_old.clear();
    return notPutBack;
}

std::string PasswordWrites::Reason(const std::string& key, Result result)
{
    switch (result) {
        case Result::OldUnreadable:
            return "the keyring did not give the stored password of " + key + ", which is left as it was";
        case Result::BusSilent:
            return std::string(kSilentBusCause) + ": the stored password of " + key + " is left as it was";
        case Result::BusUnreachable:
            return std::string(kUnreachableBusCause) + ": the stored password of " + key + " is left as it was";
        case Result::Unknown:
            return "the keyring did not answer whether it took the password of " + key;
        case Result::Refused:
        case Result::Written:
            break;
    }
    return "the keyring refused the password of " + key;
}

std::string PasswordWrites::UndoText(const std::vector<std::string>& notPutBack)
{
    if (notPutBack.empty()) return {};
    std::string keys;
    for (const std::string& key : notPutBack) keys += (keys.empty() ? "" : ", ") + key;
    return "the keyring did not confirm that it put back the stored password of " + keys + ": it may hold the new one";
}

namespace {

// The keys a store of `key` writes: the password, and its confirmation.
std::vector<const SettingKey*> KeysStoredWith(const SettingKey& key)
{
    std::vector<const SettingKey*> keys{&key};
    if (const SettingKey* confirmation = PasswordConfirmationOf(key)) keys.push_back(confirmation);
    return keys;
}

// A password's element the settings file lacks: logged, and said in `error`.
void SayNoElement(const std::string& missing, std::string* error)
{
    WriteLogError("No such section in the config file: //" + missing, PLENK_LOCATION("Utility"));
    if (error) *error = "no element //" + missing + " in the settings file";
}

// Stores the passwords in their elements of the settings file.
bool StoreInFile(const std::string& homeFolder, const std::vector<const SettingKey*>& keys, const std::string& value,
                 std::string* error)
{
    std::vector<std::pair<std::string, std::string>> values;
    for (const SettingKey* key : keys) values.emplace_back(std::string(key->name), value);
    std::string missing;
    if (WriteConfigValues(homeFolder, values, &missing, error)) return true;
    if (!missing.empty()) SayNoElement(missing, error);
    return false;
}

// True when the password's own element holds a text in the settings file:
// a stale text in its confirmation's element says nothing of where the
// password itself is kept.
bool FileKeepsPassword(const std::string& homeFolder, const SettingKey& key)
{
    platform::XmlFile file;
    if (!ReadConfigFile(homeFolder, file)) return false;
    const pugi::xml_node node = file.SelectElement("//" + std::string(key.name));
    return node && !platform::ElementText(node).empty();
}

// Why the desktop keyring cannot be asked, when the session bus is not there
// to ask it through, or was not reached.
std::string UnaskedKeyringCause(platform::KeyringPresence presence)
{
    switch (presence) {
        case platform::KeyringPresence::SessionBusSilent:
            return kSilentBusCause;
        case platform::KeyringPresence::SessionBusUnreachable:
            return kUnreachableBusCause;
        default:
            return kNoBusCause;
    }
}

// Notes each stored key's new value as the one in use; true.
bool Stored(const std::vector<const SettingKey*>& keys, const std::string& value)
{
    for (const SettingKey* each : keys) NotePasswordStored(std::string(each->name), value);
    return true;
}

}  // namespace

bool KeyringUnasked(platform::KeyringPresence presence)
{
    return presence == platform::KeyringPresence::NoSessionBus ||
           presence == platform::KeyringPresence::SessionBusSilent ||
           presence == platform::KeyringPresence::SessionBusUnreachable;
}

std::string RefusalWhileKeyringUnasked(const std::string& homeFolder, const SettingKey& key, const std::string& value,
                                       platform::KeyringPresence presence)
{
    if (FileKeepsPassword(homeFolder, key)) return {};
    const std::string cause = UnaskedKeyringCause(presence);
    return value.empty() ? cause + ", and it may still hold the password: nothing is cleared"
                         : cause + ", and a password does not go into the settings file while the keyring may hold it";
}

bool StorePassword(const std::string& homeFolder, const SettingKey& key, const std::string& value, std::string* error)
{
    const std::string name(key.name);
    const auto fail = [&](const std::string& why) {
        WriteLogError("the password of //" + name + " is not stored: " + why, PLENK_LOCATION("Utility"));
        if (error) *error = why;
        return false;
    };
    const std::vector<const SettingKey*> keys = KeysStoredWith(key);
    // One wait for the keyring over the whole store.
    const platform::KeyringGiveUpScope waitOnce;
    const platform::KeyringPresence presence = platform::ActiveSecretStore().Presence();
    switch (presence) {
        case platform::KeyringPresence::None: {
            // No Secret Service at this moment: the file is the password's only place.
            std::string fileError;
            return StoreInFile(homeFolder, keys, value, &fileError) ? Stored(keys, value) : fail(fileError);
        }
        case platform::KeyringPresence::NoSessionBus:
        case platform::KeyringPresence::SessionBusSilent:
        case platform::KeyringPresence::SessionBusUnreachable: {
            if (const std::string refusal = RefusalWhileKeyringUnasked(homeFolder, key, value, presence);
                !refusal.empty())
                return fail(refusal);
            std::string fileError;
            if (!StoreInFile(homeFolder, keys, value, &fileError)) return fail(fileError);
            if (value.empty() && error)
                *error = "the settings file's password is cleared, but " + UnaskedKeyringCause(presence) +
                         ": it may still hold one";
            return Stored(keys, value);
        }
        case platform::KeyringPresence::NotAnswering:
            return fail(
                "the keyring did not answer in time, or answered with an error; a password does not go "
                "into the settings file while a keyring may hold it");
        case platform::KeyringPresence::Answering:
            break;
    }
    PasswordWrites writes;
    for (const SettingKey* each : keys) {
        const std::string eachName(each->name);
        const PasswordWrites::Result written = writes.Write(eachName, value);
        if (written == PasswordWrites::Result::Written) continue;
        const std::string undone = PasswordWrites::UndoText(writes.Undo());
        return fail(PasswordWrites::Reason(eachName, written) +
                    (undone.empty() ? "; the keyring holds the stored password as it was" : "; " + undone));
    }
    std::string fileError;
    std::string missing;
    const ConfigEditResult emptied = EditConfigFile(
        homeFolder,
        [&](platform::XmlFile& file) {
            bool changed = false;
            for (const SettingKey* each : keys) {
                pugi::xml_node node = file.SelectElement("//" + std::string(each->name));
                if (!node) {
                    missing = each->name;
                    return false;
                }
                if (platform::ElementText(node).empty()) continue;
                platform::SetElementText(node, "");
                changed = true;
            }
            return changed;
        },
        &fileError);
    if (emptied == ConfigEditResult::Saved || (emptied == ConfigEditResult::Declined && missing.empty()))
        return Stored(keys, value);
    const std::string undone = PasswordWrites::UndoText(writes.Undo());
    if (!missing.empty()) SayNoElement(missing, &fileError);
    return fail("the settings file could not follow the keyring (" + fileError + "); " +
                (undone.empty() ? "the keyring's entry is put back" : undone));
}

}  // namespace plenk
