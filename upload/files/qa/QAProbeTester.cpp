#include "upload/files/qa/QAProbeTester.h"

#include "upload/files/qa/QATesterModule.h"

#include <dlfcn.h>
#include <mutex>
#include <stdexcept>

namespace plenk {

namespace {

// Loaded once per folder and kept for the life of the program.
CreateQualityTesterEntry LoadModule(const std::string& folder)
{
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    const std::string path = folder + "/" + kQATesterModuleName;
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        const char* error = dlerror();
        throw std::runtime_error("the quality library could not be loaded: " + std::string(error ? error : path));
    }
    auto* entry = reinterpret_cast<CreateQualityTesterEntry>(dlsym(module, kCreateQualityTesterName));
    if (!entry) throw std::runtime_error(path + " has no " + kCreateQualityTesterName);
    return entry;
}

}  // namespace

QualityTesterFactory QAProbeTesterFactory(const std::string& folder)
{
    return [folder](const std::string& mediaPath, std::atomic<int>& percent, const std::string& configPath,
                    const std::string& logPath) {
        const CreateQualityTesterEntry create = LoadModule(folder);
        return std::unique_ptr<QualityTester>(create(mediaPath.c_str(), &percent, configPath.c_str(), logPath.c_str()));
    };
}

}  // namespace plenk
