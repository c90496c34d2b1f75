#include "platform/process/ModuleLoader.h"

#include <dlfcn.h>
#include <mutex>

namespace plenk::platform {

void* ModuleEntry(const std::string& folder, const std::string& fileName, const char* symbol, std::string& error)
{
    // dlerror's text belongs to the thread and the last call: one load at a time.
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    const std::string path = folder + "/" + fileName;
    // Never a bare name: the search path (working directory, LD_LIBRARY_PATH) plays no part.
    if (folder.empty() || folder.front() != '/') {
        error = path + ": not an absolute path";
        return nullptr;
    }
    // Loading an already loaded module only counts it again; it is never closed.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        const char* reason = dlerror();
        error = reason ? reason : path + ": cannot be loaded";
        return nullptr;
    }
    void* entry = dlsym(module, symbol);
    if (!entry) error = path + " has no " + symbol;
    return entry;
}

}  // namespace plenk::platform
