#include "platform/secrets/QtSessionBus.h"

#include "platform/secrets/KeyringLibraryBus.h"
#include "platform/secrets/SessionBusAtStart.h"

#include <QDBusConnection>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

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
        std::thread([attempt = g_attempt, kept] {
            const bool connected = kept ? ConnectKeptBus(*kept) : QDBusConnection::sessionBus().isConnected();
            std::lock_guard ended(attempt->mutex);
            attempt->connected = connected;
            attempt->ended.notify_all();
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
