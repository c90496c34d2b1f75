#pragma once
#include "core/settings/AgentSettings.h"
#include "download/delivery/DownloadItem.h"

namespace plenk {

// What the download cycle needs of the processing worker: start one
// downloaded item (state 2) shown in row `row`, and tell whether it still runs.
// The item is not touched by the caller until `Running` is false again.
class ItemProcessor {
public:
    virtual ~ItemProcessor() = default;
    // False while an item is still being processed.
    virtual bool Start(DownloadItem& item, int row, const AgentSettings& settings) = 0;
    virtual bool Running() const = 0;
};

}  // namespace plenk
