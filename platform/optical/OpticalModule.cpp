// The module "plenkoptical.so": the drive layer behind OpticalLibrary.
#include "platform/optical/DriveList.h"
#include "platform/optical/LibburnDiscJob.h"
#include "platform/optical/OpticalLibraries.h"
#include "platform/optical/OpticalLibrary.h"

namespace plenk::platform {
namespace {

// Keeps no state of its own: the count of starts lives behind StartOpticalLibraries.
class LoadedOpticalLibrary final : public OpticalLibrary {
public:
    bool Start() override { return StartOpticalLibraries(); }
    void Stop() override { StopOpticalLibraries(); }
    std::vector<std::unique_ptr<OpticalDrive>> FindDrives() override { return FindOpticalDrives(); }
    std::unique_ptr<AudioDiscJob> NewAudioDiscJob(const std::string& discTitle) override
    {
        return std::make_unique<LibburnDiscJob>(discTitle);
    }
};

}  // namespace
}  // namespace plenk::platform

// LoadOpticalLibrary finds this by the string kOpticalLibraryName, so the name must match it and
// stay unmangled.
extern "C" __attribute__((visibility("default"))) plenk::platform::OpticalLibrary* PlenkOpticalLibrary()
{
    // Built at the first call and shared by later ones; callers must not delete it.
    static plenk::platform::LoadedOpticalLibrary library;
    return &library;
}
