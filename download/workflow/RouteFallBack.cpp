#include "download/workflow/RouteFallBack.h"

#include "core/log/Log.h"
#include "core/util/NoSpaceNote.h"
#include "core/util/Utility.h"
#include "download/accelerated/AcceleratedDownload.h"
#include "download/processing/ProcessingSteps.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace plenk {
namespace {
constexpr const char* kUnit = "DlgDownload";

// Kept free beside a delivery: processing writes its intermediate files there, and the disk serves more than us.
constexpr std::int64_t kFreeSpaceMargin = std::int64_t{64} << 20;

std::int64_t SaturatedSum(std::int64_t a, std::int64_t b)
{
    return a > std::numeric_limits<std::int64_t>::max() - b ? std::numeric_limits<std::int64_t>::max() : a + b;
}

// The listed size fits, with the margin, where the delivery is received (twice
// for an encrypted one, decrypted beside itself) and where it is placed; a
// folder whose free space cannot be read does not refuse it.
bool HasRoomFor(const DownloadItem& item, std::string& refusal)
{
    const auto size = static_cast<std::int64_t>(item.FileSize);
    const std::int64_t received = DecryptedAlongPath(item).empty() ? size : SaturatedSum(size, size);
    const std::pair<std::string, std::int64_t> needs[] = {{FolderOfPath(item.temporary_path), received},
                                                          {FolderOfPath(GetItemDestinationPath(item)), size}};
    for (const auto& [folder, bytes] : needs) {
        std::string message;
        if (CheckDiskSpace(SaturatedSum(bytes, kFreeSpaceMargin), folder, message) || message.empty()) continue;
        // One line, its blank line gone, for the delivery's row.
        refusal = message;
        if (const auto blank = refusal.find("\n\n"); blank != std::string::npos) refusal.erase(blank, 1);
        std::replace(refusal.begin(), refusal.end(), '\n', ' ');
        std::replace(message.begin(), message.end(), '\n', ' ');
        WriteLogError("CDLGDOWNLOAD: Refusing delivery " + std::to_string(item.MediaID) + " (" +
                          std::to_string(size) + " bytes listed): " + message,
                      PLENK_LOCATION(kUnit));
        return false;
    }
    return true;
}

}  // namespace

TransferFile TransferFileOf(const DownloadItem& item)
{
    TransferFile file;
    file.localPath = item.temporary_path;
    file.serverFileName = item.server_file_name;
    file.metaTypeId = item.MetaTypeID;
    file.fileLocation = item.IsOnline;
    // A whole number in range: an item with any other size is refused when it is read.
    file.fileSize = static_cast<std::int64_t>(item.FileSize);
    file.serverHost = item.ManagerDownloadHost;
    file.serverPort = item.ManagerDownloadPort;
    file.cdnUrl = item.DevoVovarUrl;
    file.plainPath = DecryptedAlongPath(item);
    return file;
}

std::vector<RouteAttempt> RouteOrderFor(const DownloadItem& item, const TransferSession& session,
                                        const DeliveryRoutes& routes)
{
    std::vector<RouteAttempt> attempts;
    if (routes.accelerated && UsesAsperaRoute(session, item.MetaTypeID))
        attempts.push_back({routes.accelerated, "CDLGDOWNLOAD: Attempting download through ASPERA Network...\n",
                            "CDLGDOWNLOAD: ASPERA Network download failed: Falling back to PLENK Networks...\n"});
    else if (routes.cdn && !item.DevoVovarUrl.empty())
        attempts.push_back(
            {routes.cdn, "CDLGDOWNLOAD: Attempting download through LLNW Networks...\n",
             "CDLGDOWNLOAD: LLNW Network Download Failed: Return Error: 2, Falling back to PLENK Network...\n"});
    if (routes.socket)
        attempts.push_back({routes.socket, "CDLGDOWNLOAD: Attempting download through PLENK Networks...\n", ""});
    return attempts;
}

TransferResult RunFallBackList(const std::vector<RouteAttempt>& attempts, const TransferFile& file,
                               std::string* receivedMd5)
{
    TransferResult result = TransferResult::Failed;
    for (std::size_t i = 0; i < attempts.size(); ++i) {
        WriteLogDebug(attempts[i].attemptText, PLENK_LOCATION(kUnit));
        result = attempts[i].route->Transfer(file);
        if (result == TransferResult::Done && receivedMd5) *receivedMd5 = attempts[i].route->ReceivedMd5();
        if (result != TransferResult::Failed) return result;
        if (i + 1 < attempts.size()) WriteLogError(attempts[i].fallBackText, PLENK_LOCATION(kUnit));
    }
    return result;
}

TransferResult TransferDelivery(const DownloadItem& item, const TransferSession& session, const DeliveryRoutes& routes,
                                CancelToken& cancel, std::string* receivedMd5, std::string* refusal)
{
    // A cancel confirmed while nothing ran is forgotten by every route.
    cancel.Clear();
    if (!item.path_error.empty()) return TransferResult::Failed;  // refused when it was read, and logged then
    std::string why;
    if (!HasRoomFor(item, why)) {
        if (refusal) *refusal = why;
        return TransferResult::Failed;
    }
    return RunFallBackList(RouteOrderFor(item, session, routes), TransferFileOf(item), receivedMd5);
}

}  // namespace plenk
