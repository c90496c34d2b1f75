#include "platform/secrets/SecretStore.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <mutex>
#include <optional>
#include <qt6keychain/keychain.h>
#include <utility>

namespace plenk::platform {
namespace {

constexpr const char* kService = "PLENKAPP";

class FileOnlySecretStore final : public SecretStore {
public:
    KeyringPresence Presence() override { return KeyringPresence::None; }
    SecretRead Read(const std::string&) override { return SecretRead::NoEntry(); }
    bool Write(const std::string&, const std::string&) override { return false; }
};

// The longest wait for each of the keyring's answers whether a person is asked.
constexpr std::chrono::milliseconds kLockQueryLimit{3000};

// The give-up flag of the scope open on this thread, if any.
thread_local bool* t_scopeGaveUp = nullptr;

std::mutex g_waitScopeMutex;
KeyringWaitScope g_waitScope;
std::function<void()> g_promptNotice;

std::shared_ptr<void> OpenWaitScope(std::function<void()> giveUp)
{
    std::lock_guard lock(g_waitScopeMutex);
    return g_waitScope ? g_waitScope(std::move(giveUp)) : nullptr;
}

void NoticePrompt()
{
    std::function<void()> notice;
    {
        std::lock_guard lock(g_waitScopeMutex);
        notice = g_promptNotice;
    }
    if (notice) notice();
}

const QString kSecretServiceName = QStringLiteral("org.freedesktop.secrets");

QDBusMessage SecretServiceCall(const QString& path, const QString& interface, const QString& method)
{
    return QDBusMessage::createMethodCall(kSecretServiceName, path, interface, method);
}

// True only when the session bus says there is no Secret Service: nothing
// owns its name and nothing would start it. The keyring library reports this
// as a plain error, like any failure of a keyring that is there.
bool NoSecretService()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return true;
    const QDBusReply<bool> owned = bus.interface()->isServiceRegistered(kSecretServiceName);
    if (!owned.isValid() || owned.value()) return false;
    const QDBusReply<QStringList> startable = bus.interface()->activatableServiceNames();
    return startable.isValid() && !startable.value().contains(kSecretServiceName);
}

// Runs `call` and hands its reply to `answer` in `context`'s thread, or a
// failure when none came within `limit`. Nothing runs once `context` is gone.
void AskSecretService(QObject* context, const QDBusMessage& call, std::chrono::milliseconds limit,
                      std::function<void(const QDBusMessage&)> answer)
{
    auto* watcher = new QDBusPendingCallWatcher(
        QDBusConnection::sessionBus().asyncCall(call, static_cast<int>(limit.count())), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context, [watcher, answer = std::move(answer)] {
        watcher->deleteLater();
        answer(watcher->reply());
    });
}

bool SaysLocked(const QDBusMessage& reply)
{
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
           qvariant_cast<QDBusVariant>(reply.arguments().constFirst()).variant().toBool();
}

// The Secret Service publishes each prompt it shows as an object below
// .../prompt until the person has answered it.
bool ListsAPrompt(const QDBusMessage& reply)
{
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
           reply.arguments().constFirst().toString().contains(QStringLiteral("<node name="));
}

// Asks the Secret Service whether a read or write now waits for a person: its
// default collection (where the passwords go) is locked, so the unlock prompt
// is up or comes, or some prompt of the service is open (the one that creates
// a new user's first keyring among them). `answer` runs in `context`'s
// thread with true when one is; false when none is, or when no answer came
// within `limit`. Nothing runs once `context` is gone.
void AskWhetherAPersonIsAsked(QObject* context, std::chrono::milliseconds limit, std::function<void(bool)> answer)
{
    QDBusMessage locked = SecretServiceCall(QStringLiteral("/org/freedesktop/secrets/aliases/default"),
                                            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    locked << QStringLiteral("org.freedesktop.Secret.Collection") << QStringLiteral("Locked");
    AskSecretService(context, locked, limit, [context, limit, answer = std::move(answer)](const QDBusMessage& reply) {
        if (SaysLocked(reply)) return answer(true);
        const QDBusMessage prompts =
            SecretServiceCall(QStringLiteral("/org/freedesktop/secrets/prompt"),
                              QStringLiteral("org.freedesktop.DBus.Introspectable"), QStringLiteral("Introspect"));
        AskSecretService(context, prompts, limit,
                         [answer](const QDBusMessage& listed) { answer(ListsAPrompt(listed)); });
    });
}

struct JobOutcome {
    bool answered = false;  // false: the wait gave up, or an ending ended it
    QKeychain::Error error = QKeychain::OtherError;
    QString text;  // a read's answer
};

// Runs one QtKeychain job on a local event loop until it ends or the wait
// gives up. The job deletes itself once its call has ended: a keyring prompt
// may keep the call open long past the give-up, and its late answer must still
// find the job. A give-up fails the read or write; the late answer is dropped
// (its connection ends with the loop).
//
// The give-up counts the keyring's own time: when it falls, the keyring is
// asked whether it waits for a person (locked, or a prompt open). If so, the
// wait goes on (asked again each give-up). No longer after it was seen so
// (at the start or at an earlier give-up), the user has just answered, and
// the keyring gets a whole give-up to finish the call.
JobOutcome RunJob(QKeychain::Job* job, std::chrono::milliseconds giveUp)
{
    // A scope whose call gave up already: this call fails unasked.
    if (t_scopeGaveUp && *t_scopeGaveUp) {
        delete job;
        return JobOutcome{};
    }
    job->setAutoDelete(true);
    QEventLoop loop;
    std::optional<JobOutcome> outcome;
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&](QKeychain::Job* done) {
        const auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(done);
        outcome = JobOutcome{true, done->error(), read ? read->textData() : QString()};
        loop.quit();
    });
    const std::chrono::milliseconds lockQueryLimit = std::min(giveUp, kLockQueryLimit);
    bool seenAsking = false, noticed = false;
    QTimer giveUpTimer;
    giveUpTimer.setSingleShot(true);
    giveUpTimer.setInterval(giveUp);
    QObject::connect(&giveUpTimer, &QTimer::timeout, &loop, [&] {
        AskWhetherAPersonIsAsked(&loop, lockQueryLimit, [&](bool asked) {
            if (outcome) return;
            if (asked) {
                seenAsking = true;
                if (!std::exchange(noticed, true)) NoticePrompt();
                giveUpTimer.start();
            } else if (std::exchange(seenAsking, false)) {
                giveUpTimer.start();
            } else {
                loop.quit();
            }
        });
    });
    AskWhetherAPersonIsAsked(&loop, lockQueryLimit, [&](bool asked) { seenAsking = seenAsking || asked; });
    giveUpTimer.start();
    job->start();
    const std::shared_ptr<void> scope = OpenWaitScope([&loop] { loop.quit(); });
    if (!outcome) loop.exec();
    if (!outcome && t_scopeGaveUp) *t_scopeGaveUp = true;
    return outcome.value_or(JobOutcome{});
}

// Whether the keyring holds a locked entry for `key`: the keyring library
// reports an entry whose unlock prompt the person dismissed as not found. No
// answer within `limit` counts as held; an error answer leaves the library's
// word standing (a wallet that is no Secret Service answers so).
bool HoldsLockedEntry(const std::string& key, std::chrono::milliseconds limit)
{
    qDBusRegisterMetaType<QMap<QString, QString>>();
    QDBusMessage search = SecretServiceCall(QStringLiteral("/org/freedesktop/secrets"),
                                            QStringLiteral("org.freedesktop.Secret.Service"),
                                            QStringLiteral("SearchItems"));
    search << QVariant::fromValue(QMap<QString, QString>{{QStringLiteral("user"), QString::fromStdString(key)},
                                                         {QStringLiteral("server"), QString::fromLatin1(kService)}});
    QEventLoop loop;
    bool done = false;
    std::optional<bool> held;  // none: no answer in time
    AskSecretService(&loop, search, limit, [&](const QDBusMessage& reply) {
        const QDBusPendingReply<QList<QDBusObjectPath>, QList<QDBusObjectPath>> found(reply);
        const QString error = reply.errorName();
        if (reply.type() == QDBusMessage::ReplyMessage && found.isValid())
            held = !found.argumentAt<1>().isEmpty();
        else if (error != QStringLiteral("org.freedesktop.DBus.Error.NoReply") &&
                 error != QStringLiteral("org.freedesktop.DBus.Error.Timeout"))
            held = false;
        done = true;
        loop.quit();
    });
    const std::shared_ptr<void> scope = OpenWaitScope([&loop] { loop.quit(); });
    if (!done) loop.exec();
    if (!held && t_scopeGaveUp) *t_scopeGaveUp = true;
    return held.value_or(true);
}

template <class Job>
Job* NewJob(const std::string& key)
{
    auto* job = new Job(QString::fromLatin1(kService));
    job->setKey(QString::fromStdString(key));
    return job;
}

class KeyringSecretStore final : public SecretStore {
public:
    explicit KeyringSecretStore(std::chrono::milliseconds giveUp) : m_giveUp(giveUp) {}

    KeyringPresence Presence() override
    {
        switch (Probe()) {
            case Probed::Present:
                return KeyringPresence::Answering;
            case Probed::Absent:
                return KeyringPresence::None;
            default:
                return KeyringPresence::NotAnswering;
        }
    }

    SecretRead Read(const std::string& key) override
    {
        switch (Probe()) {
            case Probed::Absent:
                return SecretRead::NoEntry();
            case Probed::NoAnswer:
            case Probed::Failing:
                return SecretRead::Failure();
            case Probed::Present:
            case Probed::Unknown:
                break;
        }
        const JobOutcome outcome = RunJob(NewJob<QKeychain::ReadPasswordJob>(key), m_giveUp);
        if (!outcome.answered) return SecretRead::Failure();
        if (outcome.error == QKeychain::NoError) return SecretRead::Found(outcome.text.toStdString());
        if (outcome.error == QKeychain::EntryNotFound && !HoldsLockedEntry(key, m_giveUp)) return SecretRead::NoEntry();
        return SecretRead::Failure();
    }

    bool Write(const std::string& key, const std::string& value) override
    {
        if (Probe() != Probed::Present) return false;
        if (value.empty()) {
            const QKeychain::Error error = RunJob(NewJob<QKeychain::DeletePasswordJob>(key), m_giveUp).error;
            return error == QKeychain::NoError || error == QKeychain::EntryNotFound;
        }
        auto* job = NewJob<QKeychain::WritePasswordJob>(key);
        job->setTextData(QString::fromStdString(value));
        const JobOutcome outcome = RunJob(job, m_giveUp);
        return outcome.answered && outcome.error == QKeychain::NoError;
    }

private:
    enum class Probed { Unknown, Present, Absent, NoAnswer, Failing };

    // Whether a keyring answers, kept once it has answered or once the bus
    // says there is no Secret Service. A keyring that did not answer, or
    // answered with an error, is not taken for none: it may hold the
    // passwords, and is asked again at the next call. No lock is held over
    // the wait, whose loop may run another call of this store.
    Probed Probe()
    {
        {
            std::lock_guard lock(m_presenceMutex);
            if (m_presence != Probed::Unknown) return m_presence;
        }
        const JobOutcome outcome = RunJob(NewJob<QKeychain::ReadPasswordJob>("__probe__"), m_giveUp);
        if (!outcome.answered) return Probed::NoAnswer;
        Probed found = Probed::Failing;
        if (outcome.error == QKeychain::NoError || outcome.error == QKeychain::EntryNotFound)
            found = Probed::Present;
        else if (outcome.error == QKeychain::NoBackendAvailable || NoSecretService())
            found = Probed::Absent;
        if (found == Probed::Failing) return found;
        std::lock_guard lock(m_presenceMutex);
        if (m_presence == Probed::Unknown) m_presence = found;
        return m_presence;
    }

    const std::chrono::milliseconds m_giveUp;
    std::mutex m_presenceMutex;
    Probed m_presence = Probed::Unknown;
};

std::mutex g_storeMutex;
std::unique_ptr<SecretStore> g_store;

}  // namespace

SecretStore& ActiveSecretStore()
{
    std::lock_guard lock(g_storeMutex);
    if (!g_store) {
        // QtKeychain needs the application's event machinery.
        if (QCoreApplication::instance())
            g_store = MakeKeyringSecretStore();
        else
            g_store = std::make_unique<FileOnlySecretStore>();
    }
    return *g_store;
}

void SetSecretStore(std::unique_ptr<SecretStore> store)
{
    std::lock_guard lock(g_storeMutex);
    g_store = std::move(store);
}

std::unique_ptr<SecretStore> MakeKeyringSecretStore(std::chrono::milliseconds giveUp)
{
    return std::make_unique<KeyringSecretStore>(giveUp);
}

void SetKeyringWaitScope(KeyringWaitScope scope)
{
    std::lock_guard lock(g_waitScopeMutex);
    g_waitScope = std::move(scope);
}

void SetKeyringPromptNotice(std::function<void()> notice)
{
    std::lock_guard lock(g_waitScopeMutex);
    g_promptNotice = std::move(notice);
}

KeyringGiveUpScope::KeyringGiveUpScope() : m_owner(t_scopeGaveUp == nullptr)
{
    if (m_owner) t_scopeGaveUp = &m_gaveUp;
}

KeyringGiveUpScope::~KeyringGiveUpScope()
{
    if (m_owner) t_scopeGaveUp = nullptr;
}

SecretRead StoredSecret(const std::string& key, const std::string& fileText)
{
    if (!fileText.empty()) return SecretRead::Found(fileText);
    return ActiveSecretStore().Read(key);
}

}  // namespace plenk::platform
