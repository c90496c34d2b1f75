#include "shell/widgets/browser/WebEngineProcesses.h"

#include <cstdlib>
#include <string>

namespace plenk {

void PrepareWebEngineProcesses()
{
    setenv("QT_XCB_GL_INTEGRATION", "none", 0);
    setenv("QT_QUICK_BACKEND", "software", 0);

    const char* noSandbox = std::getenv("QTWEBENGINE_DISABLE_SANDBOX");
    if (!noSandbox || std::string(noSandbox).empty() || std::string(noSandbox) == "0") return;
    // The engine refuses this flag while its sandbox is on.
    const char* flags = std::getenv("QTWEBENGINE_CHROMIUM_FLAGS");
    std::string all = flags ? flags : "";
    if (all.find("--no-zygote") != std::string::npos) return;
    setenv("QTWEBENGINE_CHROMIUM_FLAGS", (all.empty() ? all : all + " ").append("--no-zygote").c_str(), 1);
}

}  // namespace plenk
