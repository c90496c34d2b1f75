#include "core/util/WriterLeftovers.h"

#include "core/log/Log.h"
#include "core/settings/AgentSettings.h"
#include "core/settings/Folders.h"
#include "platform/fs/TempFile.h"

#include <string>

namespace plenk {

int RemoveWriterLeftovers(const AgentSettings& settings)
{
    // No sweep at all before the home folder is known.
    if (!IsResolvedHomeFolder(settings.home_folder)) return 0;
    int removed = 0;
    for (const std::string& folder : {settings.home_folder + "/data/tmp", settings.home_folder + "/data/download",
                                      settings.audio_download_folder, settings.video_download_folder}) {
        if (!folder.empty() && folder.front() == '/') removed += platform::RemoveTempLeftovers(folder);
    }
    if (removed > 0)
        WriteLogInfo(
            "PLENK Manager: removed " + std::to_string(removed) + " temporary file(s) left by an interrupted run",
            PLENK_LOCATION("WriterLeftovers"));
    return removed;
}

}  // namespace plenk
