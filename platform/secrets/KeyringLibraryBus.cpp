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
    decltype(&g_main_context_pending) pending;
    decltype(&g_main_context_unref) contextUnref;
    decltype(&g_bus_get) busGet;
    decltype(&g_bus_get_finish) busGetFinish;
    decltype(&g_dbus_connection_is_closed) isClosed;
    decltype(&g_dbus_connection_close_sync) closeSync;
    decltype(&g_dbus_connection_set_exit_on_close) setExitOnClose;
    decltype(&g_object_unref) unref;
    decltype(&g_object_run_dispose) runDispose;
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
            !Find(library, "g_main_context_pending", found.pending) ||
            !Find(library, "g_main_context_unref", found.contextUnref) || !Find(library, "g_bus_get", found.busGet) ||
            !Find(library, "g_bus_get_finish", found.busGetFinish) ||
            !Find(library, "g_dbus_connection_is_closed", found.isClosed) ||
            !Find(library, "g_dbus_connection_close_sync", found.closeSync) ||
            !Find(library, "g_dbus_connection_set_exit_on_close", found.setExitOnClose) ||
            !Find(library, "g_object_unref", found.unref) || !Find(library, "g_object_run_dispose", found.runDispose))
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

// GLib's shared session connection, made to `address` unless one is shared
// already (which may be closed); none when it could not be made. Its
// answer comes in `context`, run here until it has come.
GDBusConnection* SharedConnection(const Gio& gio, const std::string& address, GMainContext* context)
{
    gio.pushContext(context);
    Made made{.gio = &gio};
    StartSharedConnection(address, made);
    while (!made.done) gio.iterate(context, TRUE);
    gio.popContext(context);
    return made.connection;
}

// The keyring library (libsecret) keeps its default Secret Service proxy,
// and with it the connection the proxy was made on, until it hears that the
// connection ended. Once QtKeychain has loaded the library, the proxy is
// forgotten at once: the library's next call makes one on the connection
// GLib shares then. (The library's password calls each keep a reference to
// that proxy for good, so the old one, and its connection, live on.)
void ForgetKeyringLibraryService()
{
    void* library = dlopen("libsecret-1.so.0", RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    if (!library) return;
    if (const auto disconnect = reinterpret_cast<void (*)()>(dlsym(library, "secret_service_disconnect"))) disconnect();
    dlclose(library);
}

std::mutex g_lock;
// Held for the process's life, or until it is lost and dropped, with the
// context it was made in: GLib tells the connection's events there, and
// nothing else runs that context.
GDBusConnection* g_held = nullptr;
GMainContext* g_heldContext = nullptr;

// Under g_lock. Lets go of what this process can: the keyring library's
// default proxy, this hold, and GLib's own notice of the connection's end,
// which waits in the connection's context holding it. That notice is run
// here (it ends nothing: the connection's exit-on-close is off).
void Drop(const Gio& gio)
{
    ForgetKeyringLibraryService();
    if (!gio.isClosed(g_held)) gio.closeSync(g_held, nullptr, nullptr);
    gio.pushContext(g_heldContext);
    while (gio.pending(g_heldContext)) gio.iterate(g_heldContext, FALSE);
    gio.popContext(g_heldContext);
    gio.unref(g_held);
    gio.contextUnref(g_heldContext);
    g_held = nullptr;
    g_heldContext = nullptr;
}

}  // namespace

bool ConnectKeyringLibraryBus(const std::string& address)
{
    std::lock_guard<std::mutex> hold(g_lock);
    const Gio* gio = LoadedGio();
    if (!gio) return false;
    if (g_held && !gio->isClosed(g_held)) return true;
    if (g_held) Drop(*gio);
    // The answer comes in a context of this thread's own: the application's
    // thread, which runs GLib's default one, may be the one waiting for it.
    GMainContext* context = gio->contextNew();
    GDBusConnection* connection = SharedConnection(*gio, address, context);
    // GLib shares a closed connection for as long as anybody holds it, and
    // the keyring library never lets go of its service (each of its password
    // calls keeps a reference to it), which holds the connection it was made
    // on. Disposing that connection empties GLib's own reference to it: the
    // next request makes a new one, whoever still holds the old.
    if (connection && gio->isClosed(connection)) {
        gio->runDispose(reinterpret_cast<GObject*>(connection));
        gio->unref(connection);
        connection = SharedConnection(*gio, address, context);
    }
    if (connection && gio->isClosed(connection)) {
        gio->unref(connection);
        connection = nullptr;
    }
    if (!connection) {
        gio->contextUnref(context);
        return false;
    }
    // Its end (the bus ended, or closed it) fails the keyring's reads, and it is made again.
    gio->setExitOnClose(connection, FALSE);
    g_held = connection;
    g_heldContext = context;
    return true;
}

bool KeyringLibraryBusLost()
{
    std::lock_guard<std::mutex> hold(g_lock);
    const Gio* gio = LoadedGio();
    return g_held && gio && gio->isClosed(g_held);
}

void DropKeyringLibraryBus()
{
    std::lock_guard<std::mutex> hold(g_lock);
    if (const Gio* gio = LoadedGio(); g_held && gio) Drop(*gio);
}

}  // namespace plenk::platform
