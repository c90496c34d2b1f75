#include "download/processing/DownloadProcessing.h"

namespace plenk {

DownloadProcessing::DownloadProcessing(ProcessingObserver& observer, WatermarkEmbedder& engine, CopyMoveRules& rules,
                                       ProcessingOptions options)
    : m_worker(m_settings, observer, engine, rules, options)
{
}

DownloadProcessing::~DownloadProcessing() { Wait(); }

bool DownloadProcessing::Start(DownloadItem& item, int row, const AgentSettings& settings)
{
    if (m_running.load()) return false;
    Wait();
    m_settings = settings;
    m_running = true;
    m_thread = std::thread([this, &item, row] {
        m_worker.Run(item, row);
        m_running = false;
    });
    return true;
}

void DownloadProcessing::Wait()
{
    if (m_thread.joinable()) m_thread.join();
}

}  // namespace plenk
