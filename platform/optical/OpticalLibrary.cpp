/*
 * Looks up the optical module's entry function in `folder` and calls it; the caller borrows the
 * OpticalLibrary it returns, which the module itself owns.
 */
#include "platform/optical/OpticalLibrary.h"

#include "platform/process/ModuleLoader.h"

namespace plenk::platform {

OpticalLibrary* LoadOpticalLibrary(const std::string& folder, std::string& error)
{
    std::string reason;
    const auto entry = ModuleFunction<OpticalLibraryEntry>(folder, kOpticalModuleName, kOpticalLibraryName, reason);
    if (!entry) {
        error = "the optical drive module could not be loaded: " + reason;
        return nullptr;
    }
    return entry();
}

}  // namespace plenk::platform
