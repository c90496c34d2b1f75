#pragma once
#include "download/accelerated/AcceleratedDownload.h"
#include "download/delivery/DownloadItem.h"
#include "download/transfer/CdnDownload.h"
#include "download/transfer/SocketDownload.h"

#include <atomic>

namespace plenk {

// The routes one delivery may take, and the window's cancel flag they share.
struct DeliveryRoutes {
    const AgentSettings* settings = nullptr;
    std::atomic<bool>* cancelRequested = nullptr;  // the window's flag
    AcceleratedDownload* accelerated = nullptr;
    SocketDownload* socket = nullptr;
    // The content-delivery network's route (its host: devovovar_protocol).
    CdnDownload* cdn = nullptr;
};

// The socket server's address of an item's file.
SocketDownloadTarget SocketTargetOf(const DownloadItem& item);

// The transfer worker's route choice for one delivery: the accelerated
// route for video with the permission, else the CDN when the item has its
// URL, and the socket server when neither applies or after either failed.
// A cancelled transfer does not fall back. 1 done, 2 failed, 3 cancelled,
// 0 the temporary file cannot be written.
int TransferDelivery(DownloadItem& item, const DeliveryRoutes& routes);

}  // namespace plenk
