#include "download/processing/DownloadProcessing.h"

namespace plenk {

DownloadProcessing::DownloadProcessing(ProcessingObserver& observer, WatermarkEmbedder& engine, CopyMoveRules& rules,
                                       ProcessingOptions options)
    : m_observer(observer), m_engine(engine), m_rules(rules), m_options(std::move(options))
{
}

DownloadProcessing::~DownloadProcessing() { Wait(); }

bool DownloadProcessing::Start(DownloadItem& item, int row, const AgentSettings& settings)
{
    if (m_running.load()) return false;
    Wait();
    m_settings = settings;
    m_worker = std::make_unique<ProcessDownloadsThread>(m_settings, m_observer, m_engine, m_rules, m_options);
    m_running = true;
    m_thread = std::thread([this, &item, row] {
        m_worker->Run(item, row);
        m_running = false;
    });
    return true;
}

void DownloadProcessing::Wait()
{
    if (m_thread.joinable()) m_thread.join();
}

}  // namespace plenk
