#include "platform/secrets/KeyringLibraryBus.h"

#include <cstdlib>
#include <gio/gio.h>
#include <mutex>
#include <optional>

namespace plenk::platform {
namespace {

constexpr const char* kAddressVariable = "DBUS_SESSION_BUS_ADDRESS";

struct Made {
    bool done = false;
    GDBusConnection* connection = nullptr;
};

void OnMade(GObject*, GAsyncResult* result, gpointer data)
{
    auto* made = static_cast<Made*>(data);
    made->connection = g_bus_get_finish(result, nullptr);
    made->done = true;
}

// GLib reads the address as it sets the shared connection up, before it
// connects: the variable names the bus only for that moment, so that
// nothing else of the process (the toolkit) meets it meanwhile.
void StartSharedConnection(const std::string& address, Made& made)
{
    const char* was = std::getenv(kAddressVariable);
    const std::optional<std::string> before = was ? std::optional<std::string>(was) : std::nullopt;
    setenv(kAddressVariable, address.c_str(), 1);
    g_bus_get(G_BUS_TYPE_SESSION, nullptr, OnMade, &made);
    if (before)
        setenv(kAddressVariable, before->c_str(), 1);
    else
        unsetenv(kAddressVariable);
}

std::mutex g_lock;
GDBusConnection* g_held = nullptr;  // held for the process's life

}  // namespace

bool ConnectKeyringLibraryBus(const std::string& address)
{
    std::lock_guard<std::mutex> hold(g_lock);
    if (g_held) return true;
    // The answer comes in a context of this thread's own: the application's
    // thread, which runs GLib's default one, may be the one waiting for it.
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    Made made;
    StartSharedConnection(address, made);
    while (!made.done) g_main_context_iteration(context, TRUE);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    g_held = made.connection;
    return g_held != nullptr;
}

}  // namespace plenk::platform
