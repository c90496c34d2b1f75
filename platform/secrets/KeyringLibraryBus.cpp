#include "platform/secrets/KeyringLibraryBus.h"

#include <cstdlib>
#include <dlfcn.h>
#include <gio/gio.h>
#include <mutex>
#include <optional>

namespace plenk::platform {
namespace {

constexpr const char* kAddressVariable = "DBUS_SESSION_BUS_ADDRESS";

// GLib's bus library, loaded only when a bus kept from the toolkit answers,
// as the keyring library itself loads libsecret (and with it this same
// library): the programs that never need it do not map it. Its types come
// from its headers; its functions from the loaded library.
struct Gio {
    decltype(&g_main_context_new) contextNew;
    decltype(&g_main_context_push_thread_default) pushContext;
    decltype(&g_main_context_pop_thread_default) popContext;
    decltype(&g_main_context_iteration) iterate;
    decltype(&g_main_context_unref) contextUnref;
    decltype(&g_bus_get) busGet;
    decltype(&g_bus_get_finish) busGetFinish;
};

template <typename Function>
bool Find(void* library, const char* name, Function& function)
{
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

// Loaded once, by its name in the system's library path; none when it cannot be.
const Gio* LoadedGio()
{
    static const std::optional<Gio> gio = []() -> std::optional<Gio> {
        void* library = dlopen("libgio-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
        Gio found{};
        if (!library || !Find(library, "g_main_context_new", found.contextNew) ||
            !Find(library, "g_main_context_push_thread_default", found.pushContext) ||
            !Find(library, "g_main_context_pop_thread_default", found.popContext) ||
            !Find(library, "g_main_context_iteration", found.iterate) ||
            !Find(library, "g_main_context_unref", found.contextUnref) ||
            !Find(library, "g_bus_get", found.busGet) || !Find(library, "g_bus_get_finish", found.busGetFinish))
            return std::nullopt;
        return found;
    }();
    return gio ? &*gio : nullptr;
}

struct Made {
    const Gio* gio = nullptr;
    bool done = false;
    GDBusConnection* connection = nullptr;
};

void OnMade(GObject*, GAsyncResult* result, gpointer data)
{
    auto* made = static_cast<Made*>(data);
    made->connection = made->gio->busGetFinish(result, nullptr);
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
    made.gio->busGet(G_BUS_TYPE_SESSION, nullptr, OnMade, &made);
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
    const Gio* gio = LoadedGio();
    if (!gio) return false;
    // The answer comes in a context of this thread's own: the application's
    // thread, which runs GLib's default one, may be the one waiting for it.
    GMainContext* context = gio->contextNew();
    gio->pushContext(context);
    Made made{.gio = gio};
    StartSharedConnection(address, made);
    while (!made.done) gio->iterate(context, TRUE);
    gio->popContext(context);
    gio->contextUnref(context);
    g_held = made.connection;
    return g_held != nullptr;
}

}  // namespace plenk::platform
