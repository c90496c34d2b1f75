#include "upload/files/qa/VideoQualityGate.h"

#include "core/log/Log.h"
#include "core/settings/AgentSettings.h"

namespace plenk {

bool VideoQualityGate::Accept(const std::string& path, const VideoFileProperties& properties,
                              const AgentSettings& settings)
{
    VideoQARecord record = VideoQARecordFor(path, properties, settings);
    m_host.HideImport();
    if (settings.advance_video_qa == 1) {
        record.qaLevel = 1;
        if (const std::optional<VideoQAResults> results = m_host.RunAdvancedTests(record))
            results->CopyInto(record);
        else
            WriteLogInfo("PLENK Manager: Video QA: no quality-check pop-up, advanced tests skipped for " + path,
                         PLENK_LOCATION("WaitProgressDlg"));
    }
    // Only the reject button refuses the file; any other end of the page keeps it.
    return m_host.ShowResultPage(record) != 0;
}

}  // namespace plenk
