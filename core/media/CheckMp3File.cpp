/*
 * Puts one file to an external checker library: load, find the exports, initialize, ask,
 * uninitialize, unload, with each failure ending in false.
 */
#include "core/media/CheckMp3File.h"

#include <cstdint>
#include <dlfcn.h>

namespace plenk {

namespace {

using CheckerHandle = std::intptr_t;
using InitializeFn = std::int32_t (*)(CheckerHandle*);
using IsValidFn = std::int32_t (*)(CheckerHandle*, const char*, std::int32_t*);
using LastErrorFn = std::int32_t (*)(CheckerHandle*, std::int32_t*, char**);
using UninitializeFn = std::int32_t (*)(CheckerHandle*);

}  // namespace

bool CheckMp3File(const std::string& folder, const std::string& path)
{
    // Only by absolute path: never a library from the working folder.
    if (folder.empty() || folder.front() != '/') return false;
    void* library = dlopen((folder + "/libQelMP3Checker.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) return false;
    auto initialize = reinterpret_cast<InitializeFn>(dlsym(library, "Initialize"));
    auto isValid = reinterpret_cast<IsValidFn>(dlsym(library, "IsValidMP3File"));
    auto lastError = reinterpret_cast<LastErrorFn>(dlsym(library, "GetMP3LastError"));
    auto uninitialize = reinterpret_cast<UninitializeFn>(dlsym(library, "Uninitialize"));
    bool valid = false;
    // All exports must be present before the first call, so no handle is opened without a way to
    // release it.
    if (initialize && isValid && lastError && uninitialize) {
        CheckerHandle handle = 0;
        std::int32_t flag = 0;
        // The order keeps isValid off a handle that failed to initialize; a negative result is a
        // failure, and only a flag of exactly 1 means valid.
        if (initialize(&handle) >= 0 && isValid(&handle, path.c_str(), &flag) >= 0) valid = flag == 1;
        // Released even when the check failed, and before dlclose, which may unmap the function.
        if (handle != 0) uninitialize(&handle);
    }
    dlclose(library);
    return valid;
}

}  // namespace plenk
