#include "updater/logic/UpdateLog.h"

#include "platform/fs/FileIo.h"
#include "platform/process/UserHome.h"

#include <cstdio>

namespace plenk {

UpdateLog::UpdateLog()
{
    const std::string state = platform::UserStateFolder("PLENKAPP");
    if (!state.empty()) m_path = state + "/Log Files/UpdateLogFile.txt";
}

void UpdateLog::WriteLog(const std::string& text) const
{
    if (m_path.empty()) return;
    // Opened per line, as a reader may look at it while the update runs.
    std::FILE* file = platform::OpenFileStream(m_path, "ae");
    if (!file) return;
    std::fprintf(file, "%s\n", text.c_str());
    std::fclose(file);
}

}  // namespace plenk
