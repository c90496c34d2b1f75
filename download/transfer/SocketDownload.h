#pragma once
#include "core/settings/ConnectionSettings.h"
#include "download/transfer/TransferEstimate.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

namespace plenk {

// Result codes of the download routes.
enum DownloadResult { kDownloadFileError = 0, kDownloadDone = 1, kDownloadFailed = 2, kDownloadCancelled = 3 };

// One file on the service's socket download server.
struct SocketDownloadTarget {
    std::string host;            // dotted IPv4 address of the download server
    std::string port;            // its port, decimal
    std::string serverFileName;  // the file's name on the server
    int metaTypeId = 0;
    std::string fileLocation;   // the delivery's file-location text
    std::int64_t fileSize = 0;  // announced size, the transfer must end exactly there; -1 unknown
};

// What every download route needs besides the file itself.
struct DownloadRouteOptions {
    std::string agentToken;
    std::string product;
    std::string environment;
    std::size_t receiveBufferSize = 64 * 1024;
    std::int64_t speedLimitBytesPerSecond = 0;  // 0: no limit
    std::chrono::milliseconds reconnectPause{2500};
    std::chrono::milliseconds connectTimeout{60000};
    std::chrono::milliseconds receiveTimeout{120000};
};

// Older name, kept while branches that use it land.
using SocketDownloadOptions = DownloadRouteOptions;

// The socket route: one request line, then the raw bytes of the file from the
// requested offset. A broken connection is resumed from the bytes already in
// the temporary file, up to five reconnections in a row.
class SocketDownload final {
public:
    SocketDownload(DownloadRouteOptions options, std::atomic<bool>& cancelRequested, TransferProgressSink* progress);

    // Appends the file to `temporaryPath`, starting after the bytes it already
    // holds (an earlier route's part). 1 done, 2 failed, 3 cancelled, 0 the
    // temporary file cannot be opened.
    int DownloadFromServer(const SocketDownloadTarget& target, const std::string& temporaryPath);

    // The release's primary image (target size -1) into `folder` + its file
    // name, kept when it is already there. Written to a temporary name and
    // renamed only when whole; an image above kMaxImageBytes fails.
    static constexpr std::int64_t kMaxImageBytes = std::int64_t{20} << 20;
    int DownloadPrimaryImage(const SocketDownloadTarget& target, const std::string& folder);

private:
    std::string RequestDocument(const SocketDownloadTarget& target, std::int64_t offset) const;
    // The first connection of a transfer: on failure the request is logged (token masked).
    int OpenTransfer(const SocketDownloadTarget& target, std::int64_t offset, const char* logPrefix);
    // Connects (directly or through the proxy) and sends the request for
    // `offset`; the connected socket, or -1.
    int ConnectDownloadSocket(const SocketDownloadTarget& target, std::int64_t offset, const char* logPrefix);
    // Reads the file from the open connection into `fd`; the result code.
    int Receive(int& sock, int fd, const SocketDownloadTarget& target, std::int64_t& received, const char* logPrefix,
                bool showProgress);

    DownloadRouteOptions m_options;
    std::atomic<bool>& m_cancel;
    TransferProgressSink* m_progress;
    ConnectionSettings m_connection;
};

// The primary image's file name from a release's "PrimaryGfx" text: its
// last path part, the small variant ("_200jpg.jpg" becomes "_100jpg.jpg"),
// kept to one safe name. Empty when the release has no image.
std::string PrimaryImageFileName(const std::string& primaryGfx);

// Bytes per receive for the settings' "Download Buffer Size" index (0: 8 KB ... 6: 512 KB).
std::size_t ReceiveBufferSize(int index);

}  // namespace plenk
