#pragma once
#include "core/transfer/CancelToken.h"
#include "core/transfer/TransferRoute.h"
#include "core/transfer/TransferSession.h"
#include "download/delivery/DownloadItem.h"

#include <string>
#include <vector>

namespace plenk {

// One entry of a delivery's fall-back list: the route and its log lines.
struct RouteAttempt {
    TransferRoute* route = nullptr;
    const char* attemptText = "";   // debug level, before the route runs
    const char* fallBackText = "";  // error level, when it failed and the next one follows
};

// The routes a delivery may take; absent ones are null.
struct DeliveryRoutes {
    TransferRoute* accelerated = nullptr;
    TransferRoute* cdn = nullptr;  // the content-delivery network (its host: the session's cdnHost)
    TransferRoute* socket = nullptr;
};

// The file of a delivery as the routes see it.
TransferFile TransferFileOf(const DownloadItem& item);

// The order in which a delivery's routes are tried: the accelerated route
// for video with the permission, else the CDN when the item has its URL;
// the socket server always last. An accelerated failure goes to the socket
// server straight, CDN URL or not.
std::vector<RouteAttempt> RouteOrderFor(const DownloadItem& item, const TransferSession& session,
                                        const DeliveryRoutes& routes);

// Tries each route in turn until one does not fail. A cancel (or a local
// file that cannot be opened) never falls back. When done, `receivedMd5`
// (if given) gets the finishing route's digest of the whole file.
TransferResult RunFallBackList(const std::vector<RouteAttempt>& attempts, const TransferFile& file,
                               std::string* receivedMd5 = nullptr);

// The transfer worker's route choice for one delivery. A refused item
// (`path_error` set) goes over no route and fails, and so does one whose
// listed size does not fit the free space of its folders (logged, and the
// cause, "The drive(...) is out of space. Required: ... Available: ...",
// given in `refusal` when asked for).
TransferResult TransferDelivery(const DownloadItem& item, const TransferSession& session, const DeliveryRoutes& routes,
                                CancelToken& cancel, std::string* receivedMd5 = nullptr,
                                std::string* refusal = nullptr);

}  // namespace plenk
