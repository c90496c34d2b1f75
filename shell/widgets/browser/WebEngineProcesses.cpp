#include "shell/widgets/browser/WebEngineProcesses.h"

#include "platform/process/ChildEnvironment.h"

#include <cstdlib>
#include <string>

namespace plenk {

void PrepareWebEngineProcesses()
{
    // The engine's own processes inherit these; a program started for the user does not.
    platform::SetForThisProcessOnly("QT_XCB_GL_INTEGRATION", "none", false);
    platform::SetForThisProcessOnly("QT_QUICK_BACKEND", "software", false);

    const char* noSandbox = std::getenv("QTWEBENGINE_DISABLE_SANDBOX");
    if (!noSandbox || std::string(noSandbox).empty() || std::string(noSandbox) == "0") return;
    // The engine refuses this flag while its sandbox is on.
    const char* flags = std::getenv("QTWEBENGINE_CHROMIUM_FLAGS");
    std::string all = flags ? flags : "";
    if (all.find("--no-zygote") != std::string::npos) return;
    platform::SetForThisProcessOnly("QTWEBENGINE_CHROMIUM_FLAGS",
                                    (all.empty() ? all : all + " ").append("--no-zygote"));
}

}  // namespace plenk
