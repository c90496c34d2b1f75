#pragma once
#include "core/transfer/CancelToken.h"
#include "core/transfer/TransferEstimate.h"
#include "core/transfer/TransferRoute.h"
#include "core/transfer/TransferSession.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace plenk {

// The socket route: one request line, then the raw bytes of the file from the
// requested offset. A broken connection is resumed from the bytes already in
// the temporary file. Without a byte in between, five attempts that fail
// (no connection, or a connection silent until the receive time-out) end the
// transfer, and so do twelve connections closed at once.
class SocketDownload final : public TransferRoute {
public:
    SocketDownload(TransferSession session, CancelToken& cancel, TransferProgressSink* progress,
                   TransferTimings timings = {});

    // Appends the file to `file.localPath`, starting after the bytes it
    // already holds (an earlier route's part). FileError: the temporary file
    // cannot be opened.
    TransferResult Transfer(const TransferFile& file) override;
    std::string ReceivedMd5() const override { return m_receivedMd5; }

    // The release's primary image (size -1) into `folder` + its file name,
    // kept when it is already there. Written to a temporary name and renamed
    // only when whole; an image above kMaxImageBytes fails.
    static constexpr std::int64_t kMaxImageBytes = std::int64_t{20} << 20;
    TransferResult DownloadPrimaryImage(const TransferFile& image, const std::string& folder);

private:
    std::string RequestDocument(const TransferFile& file, std::int64_t offset) const;
    // No connection could be opened: the user's cancel, or a failure.
    TransferResult Unconnected() const;
    // The first connection of a transfer: on failure the request is logged (token masked).
    int OpenTransfer(const TransferFile& file, std::int64_t offset, const char* logPrefix);
    // Connects (directly or through the proxy) and sends the request for
    // `offset`; the connected socket, or -1.
    int ConnectDownloadSocket(const TransferFile& file, std::int64_t offset, const char* logPrefix);
    // Reads the file from the open connection, each piece stored through
    // `store` (false: it could not be written); the result.
    using Store = std::function<bool(const char* data, std::size_t size)>;
    TransferResult Receive(int& sock, const Store& store, const TransferFile& file, std::int64_t& received,
                           const char* logPrefix, bool showProgress);

    TransferSession m_session;
    CancelToken& m_cancel;
    TransferProgressSink* m_progress;
    TransferTimings m_timings;
    std::string m_receivedMd5;
};

// The primary image's file name from a release's "PrimaryGfx" text: its
// last path part, the small variant ("_200jpg.jpg" becomes "_100jpg.jpg"),
// kept to one safe name. Empty when the release has no image.
std::string PrimaryImageFileName(const std::string& primaryGfx);

}  // namespace plenk
