#pragma once
#include "core/settings/AgentSettings.h"
#include "download/delivery/DownloadItem.h"

#include <memory>
#include <string>
#include <vector>

namespace plenk {

// The deliveries handed to processing whose outcome is not known yet, one
// small file each in <home>/data/processing/, written whole or not at all.
// The service hears "completed" as soon as a transfer ends, so a run killed
// during processing would otherwise lose the delivery for good: the next
// start processes each recorded one again, or reports it failed so that the
// service offers it again.

// Records `item` (read from `item.delivery_reply`, transferred to its
// temporary file); called before the service hears that the transfer ended.
void RecordHandedDelivery(const std::string& homeFolder, const DownloadItem& item);

// Drops the record of `item`; called at the outcome of its processing.
void ForgetHandedDelivery(const std::string& homeFolder, const DownloadItem& item);

// The files the recorded deliveries need in data/tmp (the temporary file
// under each name processing gives it), which the temporary-folder clean-up keeps.
std::vector<std::string> HandedDeliveryFiles(const std::string& homeFolder);

// The recorded deliveries as downloaded items (state 2) on their temporary
// files, read again from their replies. One whose reply cannot be read, whose
// file is gone, or whose processing was already interrupted twice carries a
// `path_error`: processing then reports it failed. Each record stays until
// ForgetHandedDelivery.
std::vector<std::unique_ptr<DownloadItem>> TakeHandedDeliveries(const AgentSettings& settings);

}  // namespace plenk
