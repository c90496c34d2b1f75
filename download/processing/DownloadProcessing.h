#pragma once
#include "core/settings/AgentSettings.h"
#include "download/delivery/DownloadItem.h"
#include "download/processing/CopyMoveRules.h"
#include "download/processing/DeliveryProcessor.h"
#include "download/processing/ItemProcessor.h"

#include <atomic>
#include <thread>

namespace plenk {

// The processing worker as the download window drives it: one downloaded
// item at a time on a thread of its own. The item's state and its row are
// reported through the observer while the worker runs; the item itself may
// be read again once `Running` is false.
class DownloadProcessing final : public ItemProcessor {
public:
    DownloadProcessing(ProcessingObserver& observer, WatermarkEmbedder& engine, CopyMoveRules& rules,
                       ProcessingOptions options = {});
    ~DownloadProcessing() override;
    DownloadProcessing(const DownloadProcessing&) = delete;
    DownloadProcessing& operator=(const DownloadProcessing&) = delete;

    // Starts processing `item` (state 2) shown in progress-list row `row`,
    // with the settings as they are now. False while an item is still being processed.
    bool Start(DownloadItem& item, int row, const AgentSettings& settings) override;

    // True from Start until the worker has set the item's final state.
    bool Running() const override { return m_running.load(); }

    // Waits for the running worker, if any.
    void Wait();

private:
    // The processing worker's thread: one item, then the run is over.
    void ProcessDownloadsThread(DownloadItem& item, int row);

    ProcessingObserver& m_observer;
    AgentSettings m_settings;       // the settings of the running item, read by the worker
    DeliveryProcessor m_processor;  // one for the session: a stuck engine stays known
    std::thread m_thread;
    std::atomic<bool> m_running{false};
};

}  // namespace plenk
