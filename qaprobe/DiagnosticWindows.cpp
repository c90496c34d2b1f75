#include "qaprobe/DiagnosticWindows.h"

#include "platform/process/ChildEnvironment.h"

#include <atomic>
#include <cstdlib>
#include <dlfcn.h>
#include <string>

namespace qaprobe {
namespace {

struct WindowModule {
    bool (*ready)();
    void (*show)(const char*, const cv::Mat*);
    void (*close)();
};

// The module beside this library, loaded once; null when it is missing or
// no display answers.
const WindowModule* LoadedModule()
{
    static const WindowModule* const module = []() -> const WindowModule* {
        Dl_info info{};
        if (dladdr(reinterpret_cast<const void*>(&LoadedModule), &info) == 0 || !info.dli_fname) return nullptr;
        std::string path = info.dli_fname;
        path = path.substr(0, path.rfind('/') + 1) + "libqaprobe_windows.so";
        void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) return nullptr;
        static WindowModule loaded{
            reinterpret_cast<bool (*)()>(dlsym(handle, "QAProbeWindowsReady")),
            reinterpret_cast<void (*)(const char*, const cv::Mat*)>(dlsym(handle, "QAProbeShowWindow")),
            reinterpret_cast<void (*)()>(dlsym(handle, "QAProbeCloseWindows")),
        };
        if (!loaded.ready || !loaded.show || !loaded.close || !loaded.ready()) return nullptr;
        return &loaded;
    }();
    return module;
}

std::atomic<bool> g_windowShown{false};

// highgui's toolkit would take the GLib main context that a Qt 6 host
// (PLENKAPP) already runs, and both would stop: it gets its own event loop
// instead. Set while the library is loaded, before any check can run on
// another thread: setenv is not safe while other threads read the
// environment. A value the user set is kept; a program the host starts
// later gets the variable as the host found it.
__attribute__((constructor)) void KeepTheWindowToolkitOffGlib()
{
    plenk::platform::SetForThisProcessOnly("QT_NO_GLIB", "1", false);
}

}  // namespace

bool DiagnosticWindowsAvailable()
{
    const char* display = std::getenv("DISPLAY");
    return display && *display && LoadedModule();
}

void ShowDiagnosticWindow(const char* name, const cv::Mat& image)
{
    if (!DiagnosticWindowsAvailable()) return;
    LoadedModule()->show(name, &image);
    g_windowShown = true;
}

void CloseDiagnosticWindows()
{
    if (g_windowShown.exchange(false)) LoadedModule()->close();
}

}  // namespace qaprobe
