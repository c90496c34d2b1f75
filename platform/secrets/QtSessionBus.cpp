#include "platform/secrets/QtSessionBus.h"

#include "platform/process/Spawn.h"
#include "platform/process/ThreadGone.h"
#include "platform/secrets/KeyringLibraryBus.h"
#include "platform/secrets/SessionBusAtStart.h"

#include <QDBusConnection>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace plenk::platform {
namespace {

const QString kKeptBusConnection = QStringLiteral("plenk_keyring_session_bus");

// The one attempt, shared with the thread that makes it: that thread may
// outlive every caller's wait.
struct Attempt {
    std::mutex mutex;
    std::condition_variable ended;
    std::optional<bool> connected;
};

std::mutex g_attemptMutex;
std::shared_ptr<Attempt> g_attempt;
std::atomic<bool> g_held{false};
std::function<void()> g_attemptEndForTests;

// The threads an attempt leaves to end by themselves: its own, and Qt's
// D-Bus thread when the first attempt made it. Qt frees what it keeps of a
// thread as that thread leaves, after Qt's tear-down has waited for it: the
// process's end waits for them to be gone, for at most a second, so that its
// last steps (a sanitizer's leak check among them) do not race them. Qt's
// D-Bus thread is waited for only when it was made after that wait was set
// (it then runs after Qt's tear-down, which ends that thread). An attempt the
// bus held never ends: its process ends without that wait.
constexpr std::chrono::seconds kThreadsGoneWait{1};
const std::string kBusThreadName = "QDBusConnection";  // the name Qt gives its D-Bus thread
std::mutex g_threadsMutex;
std::vector<pid_t> g_leftThreads;
bool g_awaitsBusThread = false;

// The threads of this process named `name`. A thread that ends while it is
// read is left out: nothing throws.
std::vector<pid_t> ThreadsNamed(const std::string& name)
{
    std::vector<pid_t> named;
    for (const int thread : NumberedEntries("/proc/self/task"))
        if (ProcessFile(::getpid(), "task/" + std::to_string(thread) + "/comm") == name + "\n") named.push_back(thread);
    return named;
}

void AwaitLeftThreadsGone()
{
    if (g_held) return;
    std::lock_guard lock(g_threadsMutex);
    const auto end = std::chrono::steady_clock::now() + kThreadsGoneWait;
    for (const pid_t thread : g_leftThreads) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        AwaitThreadGone(thread, std::max(left, std::chrono::milliseconds(0)));
    }
}

// Under g_attemptMutex, before an attempt's thread starts. Threads gone are
// forgotten, so that a number the system gives again names no other thread.
void AwaitLeftThreadsAtExit()
{
    static const bool awaits = [] {
        g_awaitsBusThread = ThreadsNamed(kBusThreadName).empty();
        return std::atexit(AwaitLeftThreadsGone) == 0;
    }();
    (void)awaits;
    std::lock_guard lock(g_threadsMutex);
    std::erase_if(g_leftThreads, [](pid_t thread) { return AwaitThreadGone(thread, std::chrono::milliseconds(0)); });
}

// On an attempt's thread, as it starts.
void NoteAttemptThread()
{
    std::lock_guard lock(g_threadsMutex);
    g_leftThreads.push_back(::gettid());
}

// On an attempt's thread once it has connected: Qt's D-Bus thread is there.
void NoteBusThread()
{
    std::lock_guard lock(g_threadsMutex);
    if (!std::exchange(g_awaitsBusThread, false)) return;
    const std::vector<pid_t> bus = ThreadsNamed(kBusThreadName);
    g_leftThreads.insert(g_leftThreads.end(), bus.begin(), bus.end());
}

// The keyring's connections to a bus kept from the toolkit, whose address
// the process's own variable no longer names.
bool ConnectKeptBus(const std::string& address)
{
    QDBusConnection::disconnectFromBus(kKeptBusConnection);  // an attempt that failed before
    return QDBusConnection::connectToBus(QString::fromStdString(address), kKeptBusConnection).isConnected() &&
           ConnectKeyringLibraryBus(address);
}

bool Failed(const std::shared_ptr<Attempt>& attempt)
{
    std::lock_guard lock(attempt->mutex);
    return attempt->connected == false;
}

bool Made(const std::shared_ptr<Attempt>& attempt)
{
    std::lock_guard lock(attempt->mutex);
    return attempt->connected == true;
}

// Whether a connection the made attempt gave is lost. Asking it does not wait.
bool MadeConnectionLost()
{
    if (SessionBusKeptFromTheToolkit())
        return !QDBusConnection(kKeptBusConnection).isConnected() || KeyringLibraryBusLost();
    return !QDBusConnection::sessionBus().isConnected();
}

std::shared_ptr<Attempt> StartedAttempt()
{
    std::lock_guard lock(g_attemptMutex);
    const std::optional<std::string> kept = SessionBusKeptFromTheToolkit();
    if (!g_attempt || (kept && Failed(g_attempt))) {
        g_attempt = std::make_shared<Attempt>();
        AwaitLeftThreadsAtExit();
        std::thread([attempt = g_attempt, kept, atEnd = g_attemptEndForTests] {
            NoteAttemptThread();
            const bool connected = kept ? ConnectKeptBus(*kept) : QDBusConnection::sessionBus().isConnected();
            NoteBusThread();
            {
                std::lock_guard ended(attempt->mutex);
                attempt->connected = connected;
                attempt->ended.notify_all();
            }
            if (atEnd) atEnd();
        }).detach();
    }
    return g_attempt;
}

}  // namespace

QtSessionBus ConnectQtSessionBus(std::chrono::milliseconds limit)
{
    if (g_held) return QtSessionBus::Held;
    const std::shared_ptr<Attempt> attempt = StartedAttempt();
    std::unique_lock lock(attempt->mutex);
    if (!attempt->ended.wait_for(lock, limit, [&] { return attempt->connected.has_value(); })) {
        g_held = true;
        return QtSessionBus::Held;
    }
    return *attempt->connected ? QtSessionBus::Connected : QtSessionBus::NotConnected;
}

SessionBusGreeting GreetingOf(QtSessionBus connected)
{
    switch (connected) {
        case QtSessionBus::Held:
            return SessionBusGreeting::Silent;
        case QtSessionBus::NotConnected:
            return SessionBusGreeting::Unreachable;
        case QtSessionBus::Connected:
            break;
    }
    return SessionBusGreeting::Answered;
}

bool QtSessionBusConnected()
{
    std::shared_ptr<Attempt> attempt;
    {
        std::lock_guard lock(g_attemptMutex);
        attempt = g_attempt;
    }
    if (!attempt) return false;
    std::lock_guard lock(attempt->mutex);
    return attempt->connected.value_or(false);
}

bool QtSessionBusHeld() { return g_held; }

void SetAttemptEndForTests(std::function<void()> end)
{
    std::lock_guard lock(g_attemptMutex);
    g_attemptEndForTests = std::move(end);
}

QDBusConnection KeyringBus()
{
    return SessionBusKeptFromTheToolkit() ? QDBusConnection(kKeptBusConnection) : QDBusConnection::sessionBus();
}

bool KeyringBusLost() { return QtSessionBusConnected() && MadeConnectionLost(); }

bool DropLostKeptBusConnections()
{
    std::lock_guard lock(g_attemptMutex);
    if (!SessionBusKeptFromTheToolkit() || !g_attempt || !Made(g_attempt) || !MadeConnectionLost()) return false;
    QDBusConnection::disconnectFromBus(kKeptBusConnection);
    DropKeyringLibraryBus();
    g_attempt.reset();
    return true;
}

}  // namespace plenk::platform
