#include "platform/secrets/QtSessionBus.h"

#include <QDBusConnection>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace plenk::platform {
namespace {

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

std::shared_ptr<Attempt> StartedAttempt()
{
    std::lock_guard lock(g_attemptMutex);
    if (!g_attempt) {
        g_attempt = std::make_shared<Attempt>();
        std::thread([attempt = g_attempt] {
            const bool connected = QDBusConnection::sessionBus().isConnected();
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

}  // namespace plenk::platform
