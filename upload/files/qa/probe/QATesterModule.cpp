// The tester module's one entry point (see QATesterModule.h).
#include "upload/files/qa/QATesterModule.h"

#include "upload/files/qa/probe/QATesterAdapter.h"

extern "C" __attribute__((visibility("default"))) plenk::QualityTester* PlenkCreateQualityTester(
    const char* mediaPath, std::atomic<int>* percent, const char* configPath, const char* logPath)
{
    static_assert(std::is_same_v<decltype(&PlenkCreateQualityTester), plenk::CreateQualityTesterEntry>);
    if (!mediaPath || !percent || !plenk::QATesterAdapter::Opens(mediaPath)) return nullptr;
    return new plenk::QATesterAdapter(mediaPath, *percent, configPath ? configPath : "", logPath ? logPath : "");
}
