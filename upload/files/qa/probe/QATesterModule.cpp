// The tester module's one entry point (see QATesterModule.h).
#include "upload/files/qa/QATesterModule.h"

#include "platform/process/ProgramFolder.h"
#include "upload/files/qa/probe/QATesterAdapter.h"

extern "C" __attribute__((visibility("default"))) plenk::QualityTester* PlenkCreateQualityTester(
    const char* mediaPath, std::atomic<int>* percent, const char* configPath, const char* logPath)
{
    static_assert(std::is_same_v<decltype(&PlenkCreateQualityTester), plenk::CreateQualityTesterEntry>);
    if (!mediaPath || !percent || !plenk::QATesterAdapter::Opens(mediaPath)) return nullptr;
    // The home's settings file, else the one shipped beside this module and the library.
    const std::string config = plenk::platform::UserOrShippedFile(
        configPath ? configPath : "",
        plenk::platform::FolderOfSymbol(reinterpret_cast<const void*>(&PlenkCreateQualityTester)));
    return new plenk::QATesterAdapter(mediaPath, *percent, config, logPath ? logPath : "");
}
