#include "platform/secrets/SecretStore.h"

#include <QCoreApplication>
#include <QDBusConnection>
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
    bool HasKeyring() override { return false; }
    SecretRead Read(const std::string&) override { return SecretRead::NoEntry(); }
    bool Write(const std::string&, const std::string&) override { return false; }
};

// The longest wait for each of the keyring's answers whether a person is asked.
constexpr std::chrono::milliseconds kLockQueryLimit{3000};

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

QDBusMessage SecretServiceCall(const QString& path, const QString& interface, const QString& method)
{
    return QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.secrets"), path, interface, method);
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
    return outcome.value_or(JobOutcome{});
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

    bool HasKeyring() override { return Probe() == Presence::Present; }

    SecretRead Read(const std::string& key) override
    {
        switch (Probe()) {
            case Presence::Absent:
                return SecretRead::NoEntry();
            case Presence::NoAnswer:
                return SecretRead::Failure();
            case Presence::Present:
            case Presence::Unknown:
                break;
        }
        const JobOutcome outcome = RunJob(NewJob<QKeychain::ReadPasswordJob>(key), m_giveUp);
        if (!outcome.answered) return SecretRead::Failure();
        if (outcome.error == QKeychain::NoError) return SecretRead::Found(outcome.text.toStdString());
        if (outcome.error == QKeychain::EntryNotFound) return SecretRead::NoEntry();
        return SecretRead::Failure();
    }

    bool Write(const std::string& key, const std::string& value) override
    {
        if (!HasKeyring()) return false;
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
    enum class Presence { Unknown, Present, Absent, NoAnswer };

    // Whether a keyring answers, asked once it has answered either way. A
    // keyring that did not answer is not taken for none: it may hold the
    // passwords, and is asked again at the next call. No lock is held over
    // the wait, whose loop may run another call of this store.
    Presence Probe()
    {
        {
            std::lock_guard lock(m_presenceMutex);
            if (m_presence != Presence::Unknown) return m_presence;
        }
        const JobOutcome outcome = RunJob(NewJob<QKeychain::ReadPasswordJob>("__probe__"), m_giveUp);
        if (!outcome.answered) return Presence::NoAnswer;
        const bool present = outcome.error == QKeychain::NoError || outcome.error == QKeychain::EntryNotFound;
        std::lock_guard lock(m_presenceMutex);
        if (m_presence == Presence::Unknown) m_presence = present ? Presence::Present : Presence::Absent;
        return m_presence;
    }

    const std::chrono::milliseconds m_giveUp;
    std::mutex m_presenceMutex;
    Presence m_presence = Presence::Unknown;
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

SecretRead StoredSecret(const std::string& key, const std::string& fileText)
{
    if (!fileText.empty()) return SecretRead::Found(fileText);
    return ActiveSecretStore().Read(key);
}

}  // namespace plenk::platform
