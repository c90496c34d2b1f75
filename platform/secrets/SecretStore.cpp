#include "platform/secrets/SecretStore.h"

#include "platform/secrets/QtSessionBus.h"
#include "platform/secrets/SessionBusAtStart.h"
#include "platform/secrets/SessionBusHello.h"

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
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <qt6keychain/keychain.h>
#include <string>
#include <unistd.h>
#include <utility>

namespace plenk::platform {
namespace {

constexpr const char* kService = "PLENKAPP";

// The longest wait for the keyring's answer whether a person is asked.
constexpr std::chrono::milliseconds kPromptQueryLimit{3000};

// The give-up flag of the scope open on this thread, if any.
thread_local bool* t_scopeGaveUp = nullptr;

// Keyring jobs started and not yet deleted, and our own calls to the Secret
// Service not yet answered: their answers may still come.
std::atomic<int> g_jobsAlive{0};
std::atomic<int> g_callsPending{0};

// A wait of this scope ended without the keyring's answer: its later calls fail at once.
void MarkScopeGaveUp()
{
    if (t_scopeGaveUp) *t_scopeGaveUp = true;
}

bool ScopeGaveUp() { return t_scopeGaveUp && *t_scopeGaveUp; }

// The keyring answered after all: the scope's later calls ask it again.
void ResumeScope()
{
    if (t_scopeGaveUp) *t_scopeGaveUp = false;
}

std::mutex g_waitScopeMutex;
KeyringWaitScope g_waitScope;
std::function<void()> g_promptNotice;
std::function<void(const std::string&)> g_lateWriteNotice;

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

void NoticeLateWrite(const std::string& key)
{
    std::function<void(const std::string&)> notice;
    {
        std::lock_guard lock(g_waitScopeMutex);
        notice = g_lateWriteNotice;
    }
    if (notice) notice(key);
}

const QString kSecretServiceName = QStringLiteral("org.freedesktop.secrets");

QDBusMessage SecretServiceCall(const QString& path, const QString& interface, const QString& method)
{
    return QDBusMessage::createMethodCall(kSecretServiceName, path, interface, method);
}

// Without the application's event machinery the bus is not asked: only a
// process that has no session bus to reach at all knows there is no keyring.
bool NoSessionBus() { return SessionBusAddress().empty(); }

// Qt's connection to the session bus waits without end for a bus that takes
// the connection and never answers, and it cannot be abandoned: it is made
// only once the bus has answered a greeting of our own within `limit`. A bus
// that stayed silent is not greeted again in the scope that met it.
std::atomic<bool> g_busGreeted{false};
std::atomic<bool> g_busSilent{false};

SessionBusGreeting NoteGreeting(SessionBusGreeting greeting)
{
    g_busSilent = greeting == SessionBusGreeting::Silent;
    g_busGreeted = greeting == SessionBusGreeting::Answered;
    return greeting;
}

// A bus kept from the toolkit at the start is greeted again in the
// background, and waited for at most `limit`; while it was last met silent,
// at most `silentKeptBusWait`: a read on the application's thread passes none.
SessionBusGreeting ReachSessionBus(std::chrono::milliseconds limit, std::chrono::milliseconds silentKeptBusWait)
{
    // Qt's connection held: Qt can make none any more.
    if (QtSessionBusHeld()) return SessionBusGreeting::Silent;
    if (SessionBusKeptFromTheToolkit()) return ReachKeptSessionBus(limit, silentKeptBusWait);
    if (g_busGreeted || SessionBusGreetingAtStart() == SessionBusGreeting::Answered)
        return SessionBusGreeting::Answered;
    if (g_busSilent && ScopeGaveUp()) return SessionBusGreeting::Silent;
    const SessionBusGreeting greeting = NoteGreeting(GreetSessionBus(limit));
    if (greeting == SessionBusGreeting::Silent) MarkScopeGaveUp();
    return greeting;
}

// The session bus as the keyring's own connections meet it: Answered (or
// NotChecked) once they are made and not lost. A bus may answer the greeting
// and then hold Qt's own connection (Silent), or refuse or close it
// (Unreachable); a connection may be lost after it was made (Unreachable).
SessionBusGreeting ReachKeyringBus(std::chrono::milliseconds limit, std::chrono::milliseconds silentKeptBusWait)
{
    const SessionBusGreeting greeting = ReachSessionBus(limit, silentKeptBusWait);
    if (greeting != SessionBusGreeting::Answered && greeting != SessionBusGreeting::NotChecked) return greeting;
    const QtSessionBus connected = ConnectQtSessionBus(limit);
    if (connected == QtSessionBus::Held) MarkScopeGaveUp();
    if (connected != QtSessionBus::Connected) return GreetingOf(connected);
    return KeyringBusLost() ? SessionBusGreeting::Unreachable : greeting;
}

// What the session bus says of the services the keyring library could use.
enum class OnTheBus {
    NoBus,        // the process has no session bus: nobody can say
    Silent,       // the bus took the connection and did not answer in time
    Unreachable,  // the bus refused or closed our connection, or is gone
    Nothing,      // nothing owns their names and nothing would start one
    Some,         // one is there, or would be started
    Unknown,      // the bus did not answer
};

// Asks the session bus whether a Secret Service (or, unless
// `secretServiceOnly`, a KDE wallet) is there or would be started. The
// keyring library reports an absent service as a plain error, like any
// failure of a keyring that is there. Asked without an event loop, so that
// a session without a keyring runs none.
OnTheBus KeyringServicesOnTheBus(bool secretServiceOnly, std::chrono::milliseconds limit)
{
    switch (ReachKeyringBus(limit, std::chrono::milliseconds(0))) {
        case SessionBusGreeting::NoBus:
            return OnTheBus::NoBus;
        case SessionBusGreeting::Silent:
            return OnTheBus::Silent;
        case SessionBusGreeting::Unreachable:
            return OnTheBus::Unreachable;
        case SessionBusGreeting::Answered:
        case SessionBusGreeting::NotChecked:
            break;
    }
    QDBusConnection bus = KeyringBus();
    QStringList names{kSecretServiceName};
    if (!secretServiceOnly)
        names << QStringLiteral("org.kde.kwalletd6") << QStringLiteral("org.kde.kwalletd5")
              << QStringLiteral("org.kde.kwalletd");
    const QDBusReply<QStringList> owned = bus.interface()->registeredServiceNames();
    const QDBusReply<QStringList> startable = bus.interface()->activatableServiceNames();
    // A connection lost meanwhile fails its calls at once.
    if (!owned.isValid() || !startable.isValid()) return KeyringBusLost() ? OnTheBus::Unreachable : OnTheBus::Unknown;
    return std::any_of(names.begin(), names.end(),
                       [&](const QString& name) {
                           return owned.value().contains(name) || startable.value().contains(name);
                       })
               ? OnTheBus::Some
               : OnTheBus::Nothing;
}

std::atomic<bool> g_answersBeforeListening{false};

// Runs `call` and hands its reply to `answer` in `context`'s thread, or a
// failure when none came within `limit`. Nothing runs once `context` is gone.
// Only called once the session bus has answered (its keyring services were asked).
void AskSecretService(QObject* context, const QDBusMessage& call, std::chrono::milliseconds limit,
                      std::function<void(const QDBusMessage&)> answer)
{
    const QDBusPendingCall pending = KeyringBus().asyncCall(call, static_cast<int>(limit.count()));
    // The call outlives `context` until its answer (or its time-out) comes:
    // counted till then, in the main thread, which always runs its loop.
    auto* tracker = new QDBusPendingCallWatcher(pending);
    ++g_callsPending;
    QObject::connect(tracker, &QDBusPendingCallWatcher::finished, [tracker] {
        --g_callsPending;
        tracker->deleteLater();
    });
    tracker->moveToThread(QCoreApplication::instance()->thread());
    if (g_answersBeforeListening) QDBusPendingCall(pending).waitForFinished();
    // Qt signals an answer that came before this watcher to the tracker alone:
    // the call's own state is looked at once the watcher is there, and a
    // limit of our own ends the wait should neither speak. The first of them answers.
    auto* watcher = new QDBusPendingCallWatcher(pending, context);
    auto once = std::make_shared<std::function<void(const QDBusMessage&)>>(std::move(answer));
    const auto deliver = [watcher, once](const QDBusMessage& reply) {
        if (!*once) return;
        const std::function<void(const QDBusMessage&)> handler = std::exchange(*once, nullptr);
        watcher->deleteLater();
        handler(reply);
    };
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                     [watcher, deliver] { deliver(watcher->reply()); });
    if (watcher->isFinished())
        QMetaObject::invokeMethod(watcher, [watcher, deliver] { deliver(watcher->reply()); }, Qt::QueuedConnection);
    QTimer::singleShot(limit, watcher, [deliver, call] {
        deliver(call.createErrorReply(QDBusError::NoReply, QStringLiteral("no answer in time")));
    });
}

// The Secret Service publishes each prompt it shows as an object below
// .../prompt until the person has answered it.
bool ListsAPrompt(const QDBusMessage& reply)
{
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
           reply.arguments().constFirst().toString().contains(QStringLiteral("<node name="));
}

// Asks the Secret Service whether a read or write now waits for a person:
// one of its prompts is open (the unlock prompt of a locked keyring, or the
// one that creates a new user's first keyring). A keyring that only says it
// is locked asks nobody while its prompt is not there: a call it holds is a
// keyring that does not answer. `answer` runs in `context`'s thread with true
// when a prompt is listed; false when none is, or when no answer came within
// `limit`. Nothing runs once `context` is gone.
void AskWhetherAPersonIsAsked(QObject* context, std::chrono::milliseconds limit, std::function<void(bool)> answer)
{
    const QDBusMessage prompts =
        SecretServiceCall(QStringLiteral("/org/freedesktop/secrets/prompt"),
                          QStringLiteral("org.freedesktop.DBus.Introspectable"), QStringLiteral("Introspect"));
    AskSecretService(context, prompts, limit,
                     [answer = std::move(answer)](const QDBusMessage& listed) { answer(ListsAPrompt(listed)); });
}

// Asks the bus daemon itself, through the keyring's connection, whether it
// answers within `limit`: a keyring call left unanswered is the bus's doing
// when it does not. Only a connection that is made is asked (asking Qt's
// session bus before would make it, which a silent bus holds for ever): a
// read still connecting has met a bus that has not answered yet. `answer`
// runs in `context`'s thread, at once where nothing is asked.
void AskWhetherTheBusAnswers(QObject* context, std::chrono::milliseconds limit, std::function<void(bool)> answer)
{
    if (!QtSessionBusConnected()) return answer(false);
    const QDBusMessage getId =
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                       QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId"));
    AskSecretService(context, getId, limit, [answer = std::move(answer)](const QDBusMessage& reply) {
        answer(reply.type() == QDBusMessage::ReplyMessage);
    });
}

// A call the bus itself ended because nothing answered it in the bus's time
// (the keyring library reports it as a plain error, in these words).
bool EndedByTheBusTimeOut(const QString& error)
{
    return error.contains(QStringLiteral("org.freedesktop.DBus.Error.NoReply")) ||
           error.contains(QStringLiteral("org.freedesktop.DBus.Error.Timeout")) ||
           error.contains(QStringLiteral("Timeout was reached"));
}

struct JobOutcome {
    bool sent = false;      // false: the scope had given up, the call was not made
    bool answered = false;  // false: the wait gave up, or an ending ended it
    bool cutShort = false;  // an ending ended the wait
    QKeychain::Error error = QKeychain::OtherError;
    QString text;  // a read's answer
};

bool Failed(const JobOutcome& outcome)
{
    return !outcome.answered ||
           (outcome.error != QKeychain::NoError && outcome.error != QKeychain::EntryNotFound);
}

// Runs one QtKeychain job on a local event loop until it ends or the wait
// gives up. The job deletes itself once its call has ended: a keyring prompt
// may keep the call open long past the give-up, and its late answer must still
// find the job. A give-up fails the read or write; the late answer is dropped
// (its connection ends with the loop).
//
// The give-up counts the keyring's own time: when it falls, the keyring is
// asked whether it waits for a person (a prompt of its own open). If so, the
// wait goes on (asked again each give-up). No longer after it was seen so
// (at the start or at an earlier give-up), the user has just answered, and
// the keyring gets a whole give-up to finish the call.
//
// One wait per scope, whatever ends it: once a call has failed after its
// give-up fell (nothing answered, the person's prompt went unanswered, an
// ending) or was ended by the bus's own time-out, the scope's later calls
// fail at once.
JobOutcome RunJob(QKeychain::Job* job, std::chrono::milliseconds giveUp)
{
    // A scope whose call gave up already: this call fails unasked.
    if (ScopeGaveUp()) {
        delete job;
        return JobOutcome{};
    }
    job->setAutoDelete(true);
    ++g_jobsAlive;
    QObject::connect(job, &QObject::destroyed, [] { --g_jobsAlive; });
    QEventLoop loop;
    std::optional<JobOutcome> outcome;
    bool endedByTimeOut = false;
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&](QKeychain::Job* done) {
        const auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(done);
        outcome = JobOutcome{.sent = true,
                             .answered = true,
                             .cutShort = false,
                             .error = done->error(),
                             .text = read ? read->textData() : QString()};
        endedByTimeOut = EndedByTheBusTimeOut(done->errorString());
        loop.quit();
    });
    const std::chrono::milliseconds promptQueryLimit = std::min(giveUp, kPromptQueryLimit);
    bool seenAsking = false, noticed = false, waited = false;
    QTimer giveUpTimer;
    giveUpTimer.setSingleShot(true);
    giveUpTimer.setInterval(giveUp);
    QObject::connect(&giveUpTimer, &QTimer::timeout, &loop, [&] {
        waited = true;
        AskWhetherAPersonIsAsked(&loop, promptQueryLimit, [&](bool asked) {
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
    AskWhetherAPersonIsAsked(&loop, promptQueryLimit, [&](bool asked) { seenAsking = seenAsking || asked; });
    giveUpTimer.start();
    job->start();
    bool cutShort = false;
    const std::shared_ptr<void> scope = OpenWaitScope([&loop, &cutShort] {
        cutShort = true;
        loop.quit();
    });
    if (!outcome) loop.exec();
    const JobOutcome result = outcome.value_or(
        JobOutcome{.sent = true, .answered = false, .cutShort = cutShort, .error = QKeychain::OtherError, .text = {}});
    if (Failed(result) && (waited || !result.answered || endedByTimeOut)) MarkScopeGaveUp();
    return result;
}

// What the Secret Service's own search lists for `key`: the keyring library
// reports an entry whose secret the keyring did not give (its unlock prompt
// dismissed, or an error answer such as NoSuchObject) as not found.
enum class Listing {
    None,       // the keyring has no such entry
    NoService,  // nothing owns the Secret Service's name: the library's word stands
    Unlocked,   // listed, its secret not given
    Locked,     // listed as locked: its unlock was refused
    Unknown,    // an error answer, or none in time
};

// The Secret Service's search for the keyring library's entry of `key`.
QDBusMessage SearchItemsOf(const std::string& key)
{
    qDBusRegisterMetaType<QMap<QString, QString>>();
    QDBusMessage search = SecretServiceCall(QStringLiteral("/org/freedesktop/secrets"),
                                            QStringLiteral("org.freedesktop.Secret.Service"),
                                            QStringLiteral("SearchItems"));
    search << QVariant::fromValue(QMap<QString, QString>{{QStringLiteral("user"), QString::fromStdString(key)},
                                                         {QStringLiteral("server"), QString::fromLatin1(kService)}});
    return search;
}

Listing ListedEntry(const std::string& key, std::chrono::milliseconds limit)
{
    const QDBusMessage search = SearchItemsOf(key);
    QEventLoop loop;
    bool done = false;
    std::optional<Listing> listing;  // none: no answer in time
    AskSecretService(&loop, search, limit, [&](const QDBusMessage& reply) {
        const QDBusPendingReply<QList<QDBusObjectPath>, QList<QDBusObjectPath>> found(reply);
        const QString error = reply.errorName();
        if (reply.type() == QDBusMessage::ReplyMessage && found.isValid()) {
            listing = !found.argumentAt<1>().isEmpty()   ? Listing::Locked
                      : !found.argumentAt<0>().isEmpty() ? Listing::Unlocked
                                                         : Listing::None;
        } else if (error == QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown") ||
                   error == QStringLiteral("org.freedesktop.DBus.Error.NameHasNoOwner")) {
            listing = Listing::NoService;
        } else if (error != QStringLiteral("org.freedesktop.DBus.Error.NoReply") &&
                   error != QStringLiteral("org.freedesktop.DBus.Error.Timeout")) {
            listing = Listing::Unknown;
        }
        done = true;
        loop.quit();
    });
    const std::shared_ptr<void> scope = OpenWaitScope([&loop] { loop.quit(); });
    if (!done) loop.exec();
    if (!listing) MarkScopeGaveUp();
    return listing.value_or(Listing::Unknown);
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
            case Probed::NoBus:
                return KeyringPresence::NoSessionBus;
            case Probed::BusSilent:
                return KeyringPresence::SessionBusSilent;
            case Probed::BusUnreachable:
                return KeyringPresence::SessionBusUnreachable;
            default:
                return KeyringPresence::NotAnswering;
        }
    }

    SecretRead Read(const std::string& key) override
    {
        switch (Probe()) {
            case Probed::Absent:
                return SecretRead::NoKeyring();
            case Probed::NoBus:
                return SecretRead::NoSessionBus();
            case Probed::BusSilent:
                return SecretRead::SilentSessionBus();
            case Probed::BusUnreachable:
                return SecretRead::UnreachableSessionBus();
            case Probed::NoAnswer:
            case Probed::Failing:
                return SecretRead::Failure();
            case Probed::Present:
                break;
        }
        const JobOutcome outcome = RunJob(NewJob<QKeychain::ReadPasswordJob>(key), m_giveUp);
        if (!outcome.answered) return outcome.sent ? UnansweredRead(outcome) : FailedRead();
        if (outcome.error == QKeychain::NoError) return SecretRead::Found(outcome.text.toStdString());
        if (outcome.error != QKeychain::EntryNotFound) return FailedRead();
        switch (ListedEntry(key, m_giveUp)) {
            case Listing::None:
                return SecretRead::NoEntry();
            case Listing::NoService:
                return SecretRead::NoKeyring();
            case Listing::Locked:
                // Its unlock was refused: this load does not ask the person again.
                MarkScopeGaveUp();
                return SecretRead::Failure();
            case Listing::Unlocked:
            case Listing::Unknown:
                break;
        }
        return FailedRead();
    }

    SecretWrite Write(const std::string& key, const std::string& value) override
    {
        if (Probe() != Probed::Present) return SecretWrite::Refused;
        if (value.empty()) {
            const JobOutcome outcome = RunJob(NewJob<QKeychain::DeletePasswordJob>(key), m_giveUp);
            if (!outcome.answered) return Unanswered(outcome, key, value);
            if (outcome.error == QKeychain::NoError) return SecretWrite::Done;
            // Not found is a removal only where the keyring lists no such entry.
            if (outcome.error != QKeychain::EntryNotFound) return SecretWrite::Refused;
            const Listing listing = ListedEntry(key, m_giveUp);
            return listing == Listing::None || listing == Listing::NoService ? SecretWrite::Done
                                                                             : SecretWrite::Refused;
        }
        auto* job = NewJob<QKeychain::WritePasswordJob>(key);
        job->setTextData(QString::fromStdString(value));
        const JobOutcome outcome = RunJob(job, m_giveUp);
        if (!outcome.answered) return Unanswered(outcome, key, value);
        return outcome.error == QKeychain::NoError ? SecretWrite::Done : SecretWrite::Refused;
    }

private:
    enum class Probed { Present, Absent, NoBus, BusSilent, BusUnreachable, NoAnswer, Failing };

    // A read the keyring did not answer: the bus's doing when a connection was lost meanwhile.
    static SecretRead FailedRead()
    {
        return KeyringBusLost() ? SecretRead::UnreachableSessionBus() : SecretRead::Failure();
    }

    // A read whose wait ended without an answer: the bus's doing also when
    // the bus daemon itself does not answer now (a stopped or hung daemon
    // holds every call, the keyring's too), so that what is said names it.
    static SecretRead UnansweredRead(const JobOutcome& outcome)
    {
        if (KeyringBusLost() || outcome.cutShort) return FailedRead();
        QEventLoop loop;
        std::optional<bool> busAnswers;
        AskWhetherTheBusAnswers(&loop, kPromptQueryLimit, [&](bool answers) {
            busAnswers = answers;
            loop.quit();
        });
        // Not a wait for the keyring: bounded by the ping's own limit.
        if (!busAnswers) loop.exec();
        return busAnswers.value_or(true) ? SecretRead::Failure() : SecretRead::SilentSessionBus();
    }

    // A write the keyring did not answer in time may still be carried out
    // (a busy keyring answers late). The keyring library runs its jobs one
    // after the other, so a read started after it is answered only once the
    // write has its answer, and then tells what the write did. The read gets
    // a wait of its own: the write's give-up must not decide it. A write
    // ended by an ending is not waited for again; one never sent changed
    // nothing.
    SecretWrite Unanswered(const JobOutcome& outcome, const std::string& key, const std::string& value)
    {
        if (!outcome.sent) return SecretWrite::Refused;
        if (outcome.cutShort) return SecretWrite::Unknown;
        NoticeLateWrite(key);
        const SecretRead now = [&] {
            const KeyringGiveUpScope ownWait(KeyringGiveUpScope::Nesting::Own);
            return Read(key);
        }();
        if (!now.Known()) return SecretWrite::Unknown;
        ResumeScope();
        return *now.Value() == value ? SecretWrite::Done : SecretWrite::Refused;
    }

    // Whether a keyring answers, kept once it has answered. Its absence (the
    // bus says there is no Secret Service) holds only for the moment it was
    // asked: a keyring that starts later, or comes back, is found at the next
    // call. A keyring that did not answer, or answered with an error, is not
    // taken for none: it may hold the passwords. Neither is a session bus
    // this process cannot reach. A process without the application's event
    // machinery cannot ask the keyring: unless it has no session bus at all,
    // that is no answer. A found keyring whose bus connection is lost since
    // is asked for through the bus again, which makes its connections afresh
    // where it can.
    // Nothing is locked over the wait, whose loop may run another call of
    // this store.
    Probed Probe()
    {
        if (m_found && !KeyringBusLost()) return Probed::Present;
        if (!QCoreApplication::instance()) return NoSessionBus() ? Probed::NoBus : Probed::NoAnswer;
        switch (KeyringServicesOnTheBus(false, m_giveUp)) {
            case OnTheBus::NoBus:
                return Probed::NoBus;
            case OnTheBus::Silent:
                return Probed::BusSilent;
            case OnTheBus::Unreachable:
                return Probed::BusUnreachable;
            case OnTheBus::Nothing:
                return Probed::Absent;
            case OnTheBus::Some:
            case OnTheBus::Unknown:
                break;
        }
        const JobOutcome outcome = RunJob(NewJob<QKeychain::ReadPasswordJob>("__probe__"), m_giveUp);
        if (!outcome.answered) return Probed::NoAnswer;
        if (outcome.error != QKeychain::NoError && outcome.error != QKeychain::EntryNotFound)
            return outcome.error == QKeychain::NoBackendAvailable ||
                           KeyringServicesOnTheBus(true, m_giveUp) == OnTheBus::Nothing
                       ? Probed::Absent
                       : Probed::Failing;
        m_found = true;
        return Probed::Present;
    }

    const std::chrono::milliseconds m_giveUp;
    std::atomic<bool> m_found{false};
};

std::mutex g_storeMutex;
std::unique_ptr<SecretStore> g_store;

}  // namespace

SecretStore& ActiveSecretStore()
{
    std::lock_guard lock(g_storeMutex);
    // One store for every reader and writer; it asks the keyring with the
    // application's event machinery, which every program that reads or
    // writes a password makes first.
    if (!g_store) g_store = MakeKeyringSecretStore();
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

void SetKeyringLateWriteNotice(std::function<void(const std::string& key)> notice)
{
    std::lock_guard lock(g_waitScopeMutex);
    g_lateWriteNotice = std::move(notice);
}

KeyringGiveUpScope::KeyringGiveUpScope(Nesting nesting)
    : m_owner(t_scopeGaveUp == nullptr || nesting == Nesting::Own), m_outer(t_scopeGaveUp)
{
    if (m_owner) t_scopeGaveUp = &m_gaveUp;
}

KeyringGiveUpScope::~KeyringGiveUpScope()
{
    if (m_owner) t_scopeGaveUp = m_outer;
}

bool FinishKeyringCalls(std::chrono::milliseconds limit)
{
    if (!QCoreApplication::instance()) return g_jobsAlive == 0 && g_callsPending == 0;
    const auto end = std::chrono::steady_clock::now() + limit;
    bool finished = false;
    for (;;) {
        // A job that ended deletes itself later: that needs the event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        finished = g_jobsAlive == 0 && g_callsPending == 0;
        if (finished || std::chrono::steady_clock::now() >= end) break;
        QEventLoop pause;
        QTimer::singleShot(std::chrono::milliseconds(50), &pause, &QEventLoop::quit);
        pause.exec();
    }
    return finished;
}

void AnswerSecretServiceCallsBeforeListening(bool on) { g_answersBeforeListening = on; }

SecretRead StoredSecret(const std::string& key, const std::string& fileText)
{
    if (!fileText.empty()) return SecretRead::Found(fileText);
    return ActiveSecretStore().Read(key);
}

}  // namespace plenk::platform

namespace plenk::platform {
namespace {

void AnswerLater(std::function<void(SecretRead)> answer, SecretRead read)
{
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [answer = std::move(answer), read = std::move(read)] { answer(read); },
        Qt::QueuedConnection);
}

// What a read the keyring library answered without a secret gave, by the
// Secret Service's own search: only a keyring that lists no such entry has
// none; one that lists it did not give it (locked, its unlock dismissed).
SecretRead ReadByListing(const QDBusMessage& reply, bool libraryFoundNone)
{
    const QString error = reply.errorName();
    if (error == QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown") ||
        error == QStringLiteral("org.freedesktop.DBus.Error.NameHasNoOwner"))
        return SecretRead::NoKeyring();
    const QDBusPendingReply<QList<QDBusObjectPath>, QList<QDBusObjectPath>> found(reply);
    const bool listsNone = reply.type() == QDBusMessage::ReplyMessage && found.isValid() &&
                           found.argumentAt<0>().isEmpty() && found.argumentAt<1>().isEmpty();
    if (listsNone && libraryFoundNone) return SecretRead::NoEntry();
    return KeyringBusLost() ? SecretRead::UnreachableSessionBus() : SecretRead::Failure();
}

// The keyring library's read, its answer taken by a slot rather than a local
// loop: its unlock prompt may stay open as long as the person is away.
void ReadKeyringWithoutWaiting(const std::string& key, std::function<void(SecretRead)> answer)
{
    auto* job = NewJob<QKeychain::ReadPasswordJob>(key);
    job->setAutoDelete(true);
    ++g_jobsAlive;
    QObject::connect(job, &QObject::destroyed, [] { --g_jobsAlive; });
    QObject::connect(
        job, &QKeychain::Job::finished, QCoreApplication::instance(),
        [key, answer = std::move(answer)](QKeychain::Job* done) {
            switch (done->error()) {
                case QKeychain::NoError:
                    return AnswerLater(
                        answer,
                        SecretRead::Found(static_cast<QKeychain::ReadPasswordJob*>(done)->textData().toStdString()));
                case QKeychain::NoBackendAvailable:
                    return AnswerLater(answer, SecretRead::NoKeyring());
                default:
                    break;
            }
            const bool libraryFoundNone = done->error() == QKeychain::EntryNotFound;
            AskSecretService(QCoreApplication::instance(), SearchItemsOf(key), kPromptQueryLimit,
                             [libraryFoundNone, answer](const QDBusMessage& reply) {
                                 const SecretRead read = ReadByListing(reply, libraryFoundNone);
                                 if (!read.Failed() || read.SessionBusNotReached()) return answer(read);
                                 // A read failed by the bus's own time-out: the daemon may be what held it.
                                 AskWhetherTheBusAnswers(QCoreApplication::instance(), kPromptQueryLimit,
                                                         [answer, read](bool busAnswers) {
                                                             answer(busAnswers ? read : SecretRead::SilentSessionBus());
                                                         });
                             });
        });
    job->start();
}

// Connecting to a bus that never answers waits without end: until the
// keyring's connections are made, the bus is greeted and they are made on a
// pool thread, so the application's thread never waits for it.
void ReadKeyringOnceTheBusAnswers(const std::string& key, std::function<void(SecretRead)> answer)
{
    if (g_busGreeted && QtSessionBusConnected() && !KeyringBusLost())
        return ReadKeyringWithoutWaiting(key, std::move(answer));
    QThreadPool::globalInstance()->start([key, answer = std::move(answer)]() mutable {
        const SessionBusGreeting greeting = ReachKeyringBus(kKeyringGiveUp, kKeyringGiveUp);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [greeting, key, answer = std::move(answer)]() mutable {
                switch (greeting) {
                    case SessionBusGreeting::NoBus:
                        return answer(SecretRead::NoSessionBus());
                    case SessionBusGreeting::Silent:
                        return answer(SecretRead::SilentSessionBus());
                    case SessionBusGreeting::Unreachable:
                        return answer(SecretRead::UnreachableSessionBus());
                    case SessionBusGreeting::Answered:
                    case SessionBusGreeting::NotChecked:
                        break;
                }
                ReadKeyringWithoutWaiting(key, std::move(answer));
            },
            Qt::QueuedConnection);
    });
}

}  // namespace

void AskWhatTheKeyringWaitsFor(std::function<void(KeyringWait)> answer)
{
    QObject* const app = QCoreApplication::instance();
    // Without the application's event machinery nothing can be asked.
    if (!app) return answer(KeyringWait::KeyringSilent);
    auto told = [app, answer = std::move(answer)](KeyringWait wait) {
        QMetaObject::invokeMethod(app, [answer, wait] { answer(wait); }, Qt::QueuedConnection);
    };
    AskWhetherTheBusAnswers(app, kPromptQueryLimit, [app, told](bool busAnswers) {
        if (!busAnswers) return told(KeyringWait::SessionBusSilent);
        AskWhetherAPersonIsAsked(app, kPromptQueryLimit, [told](bool asked) {
            told(asked ? KeyringWait::Unlock : KeyringWait::KeyringSilent);
        });
    });
}

void StoredSecretWithoutWaiting(const std::string& key, const std::string& fileText,
                                std::function<void(SecretRead)> answer)
{
    if (!QCoreApplication::instance()) return answer(NoSessionBus() ? SecretRead::NoSessionBus() : SecretRead::Failure());
    if (!fileText.empty()) return AnswerLater(std::move(answer), SecretRead::Found(fileText));
    if (NoSessionBus()) return AnswerLater(std::move(answer), SecretRead::NoSessionBus());
    ReadKeyringOnceTheBusAnswers(key, std::move(answer));
}

}  // namespace plenk::platform
