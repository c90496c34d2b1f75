/*
 * Builds the factory that turns a media path into a quality tester living in a separately loaded
 * module. Nothing is loaded when the factory is made; each call looks up the module's entry
 * function first and then creates the tester.
 */
#include "upload/files/qa/QAProbeTester.h"

#include "platform/process/ModuleLoader.h"
#include "upload/files/qa/QATesterModule.h"

#include <stdexcept>

namespace plenk {

namespace {

// Loaded once per folder and kept for the life of the program.
CreateQualityTesterEntry LoadModule(const std::string& folder)
{
    std::string error;
    auto entry = platform::ModuleFunction<CreateQualityTesterEntry>(folder, kQATesterModuleName,
                                                                    kCreateQualityTesterName, error);
    if (!entry) throw std::runtime_error("the quality library could not be loaded: " + error);
    return entry;
}

}  // namespace

QualityTesterFactory QAProbeTesterFactory(const std::string& folder)
{
    // The folder is captured by copy because the factory can outlive the caller's string.
    return [folder](const std::string& mediaPath, std::atomic<int>& percent, const std::string& configPath,
                    const std::string& logPath) {
        const CreateQualityTesterEntry create = LoadModule(folder);
        // Takes ownership of the raw pointer; a null from the module becomes an empty unique_ptr,
        // which callers must test for.
        return std::unique_ptr<QualityTester>(create(mediaPath.c_str(), &percent, configPath.c_str(), logPath.c_str()));
    };
}

}  // namespace plenk
