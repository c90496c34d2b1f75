/*
 * Chooses how one delivery's file is fetched and falls back to the socket server when the first
 * choice fails. The first choice is tried once, and just a kDownloadFailed from it leads on to the
 * socket; any other result goes straight to the caller. The routes write to the same temporary
 * path.
 */
#include "download/accelerated/DeliveryTransfer.h"

#include "core/log/Log.h"

#include <cstdint>

namespace plenk {
namespace {
constexpr const char* kUnit = "DlgDownload";
}

SocketDownloadTarget SocketTargetOf(const DownloadItem& item)
{
    // ParseDownloadItemXml sets path_error for sizes that are not whole or do not fit, so the cast
    // stays in range for an item without one.
    return {item.ManagerDownloadHost,
            item.ManagerDownloadPort,
            item.server_file_name,
            item.MetaTypeID,
            item.IsOnline,
            static_cast<std::int64_t>(item.FileSize)};
}

int TransferDelivery(DownloadItem& item, const DeliveryRoutes& routes)
{
    // A cancel confirmed while nothing ran is forgotten by every route.
    *routes.cancelRequested = false;
    // The two preferred routes exclude each other: a video that fails here goes on to the socket
    // server, even when it also has a DevoVovarUrl.
    if (routes.accelerated && UsesAsperaRoute(*routes.settings, item.MetaTypeID)) {
        WriteLogDebug("CDLGDOWNLOAD: Attempting download through ASPERA Network...\n", PLENK_LOCATION(kUnit));
        int result = routes.accelerated->Run(item.MetaTypeID, item.server_file_name, item.temporary_path);
        if (result != kDownloadFailed) return result;
        WriteLogError("CDLGDOWNLOAD: ASPERA Network download failed: Falling back to PLENK Networks...\n",
                      PLENK_LOCATION(kUnit));
    } else if (routes.cdn && !item.DevoVovarUrl.empty()) {
        WriteLogDebug("CDLGDOWNLOAD: Attempting download through LLNW Networks...\n", PLENK_LOCATION(kUnit));
        int result =
            routes.cdn->DownloadFromCdn(item.DevoVovarUrl, item.temporary_path,
                                        static_cast<std::int64_t>(item.FileSize), routes.settings->devovovar_protocol);
        if (result != kDownloadFailed) return result;
        WriteLogError("CDLGDOWNLOAD: LLNW Network Download Failed: Return Error: 2, Falling back to PLENK Network...\n",
                      PLENK_LOCATION(kUnit));
    }
    WriteLogDebug("CDLGDOWNLOAD: Attempting download through PLENK Networks...\n", PLENK_LOCATION(kUnit));
    return routes.socket->DownloadFromServer(SocketTargetOf(item), item.temporary_path);
}

}  // namespace plenk
