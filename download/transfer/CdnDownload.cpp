#include "download/transfer/CdnDownload.h"

#include "core/log/Log.h"
#include "core/transfer/RateLimiter.h"
#include "platform/fs/FileIo.h"

#include <cerrno>
#include <cstring>
#include <optional>

namespace plenk {
namespace {

constexpr const char* kUnit = "DlgDownload";

}  // namespace

CdnUrlParts SplitCdnUrl(const std::string& url)
{
    CdnUrlParts parts;
    if (url.size() <= 7) return parts;
    auto slash = url.find('/', 7);
    auto colon = url.find(':', 7);
    // Credentials stand before the host: a colon or at sign in the path is not one.
    if (colon != std::string::npos && (slash == std::string::npos || colon < slash)) {
        auto at = url.find('@', colon);
        if (at != std::string::npos && (slash == std::string::npos || at < slash)) {
            parts.user = url.substr(7, colon - 7);
            parts.password = url.substr(colon + 1, at - colon - 1);
        }
    }
    if (slash != std::string::npos) parts.path = url.substr(slash);
    return parts;
}

unsigned ChooseAuthScheme(unsigned supported)
{
    for (unsigned scheme : {kAuthNegotiate, kAuthNtlm, kAuthPassport, kAuthDigest, kAuthBasic})
        if (supported & scheme) return scheme;
    return 0;
}

CdnDownload::CdnDownload(TransferSession session, CancelToken& cancel, TransferProgressSink* progress)
    : m_session(std::move(session)), m_cancel(cancel), m_progress(progress)
{
}

TransferResult CdnDownload::Transfer(const TransferFile& file)
{
    m_cancel.Clear();
    HttpComm http;
    http.SetProxy(m_session.connection);
    const std::string& cdnHost = m_session.cdnHost;
    auto colon = cdnHost.rfind(':');
    std::string host = colon == std::string::npos ? cdnHost : cdnHost.substr(0, colon);
    std::string port = colon == std::string::npos ? "80" : cdnHost.substr(colon + 1);
    if (!http.Open(m_session.agentToken, host, port)) return TransferResult::Failed;

    CdnUrlParts parts = SplitCdnUrl(file.cdnUrl);
    LocalTarget target(file.localPath, file.fileSize);
    if (!target.ready()) return TransferResult::Failed;
    ShowTransferStart(m_progress, target.held(), file.fileSize);

    TransferResult result = TransferResult::Failed;
    if (Fetch(http, parts, target, file.fileSize, result) == Attempt::RangeMismatch) {
        WriteLogError("CDLGDOWNLOAD: DlgDownload: The CDN answered the resume from another byte: starting afresh",
                      PLENK_LOCATION(kUnit));
        if (target.Restart()) {
            ShowTransferStart(m_progress, 0, file.fileSize);
            if (Fetch(http, parts, target, file.fileSize, result) == Attempt::RangeMismatch)
                result = TransferResult::Failed;  // a fresh request carries no Range
        } else {
            result = TransferResult::Failed;
        }
    }
    result = target.Close(result);
    if (result == TransferResult::Done) ShowTransferDone(m_progress);
    return result;
}

CdnDownload::Attempt CdnDownload::Fetch(HttpComm& http, const CdnUrlParts& parts, LocalTarget& target,
                                        std::int64_t fileSize, TransferResult& result)
{
    int fd = target.fd();
    std::int64_t received = target.held();
    std::optional<RateLimiter> limiter;
    if (m_session.speedLimitBytesPerSecond > 0)
        limiter.emplace(static_cast<std::size_t>(m_session.speedLimitBytesPerSecond));
    bool writeFailed = false, tooLong = false, wrongStart = false, firstPiece = true;
    TransferProgressMeter meter(m_progress, fileSize, received, std::chrono::seconds(limiter ? 1 : 2));

    HttpComm::StreamedGet get;
    get.serverUser = parts.user;
    get.serverPassword = parts.password;
    get.rangeStart = received;
    get.receiveBufferSize = static_cast<long>(std::min<std::size_t>(m_session.receiveBufferSize, 512 * 1024));
    get.keepGoing = [this] { return !m_cancel.requested(); };
    get.onData = [&](const char* data, std::size_t size, long status) {
        if (firstPiece && status == 200 && received > 0) {
            // The server sends the whole file, not the rest: start afresh.
            if (!target.Restart()) return !(writeFailed = true);
            received = 0;
        }
        // A part that starts elsewhere than asked would land at the wrong offset.
        if (firstPiece && status == 206 && get.replyRangeStart != received) return !(wrongStart = true);
        firstPiece = false;
        if (received + static_cast<std::int64_t>(size) > fileSize) return !(tooLong = true);
        if (!platform::WriteAll(fd, data, size)) return !(writeFailed = true);
        received += static_cast<std::int64_t>(size);
        if (limiter) {
            limiter->Consume(size);
            limiter->WaitForAllowance();
        }
        meter.Add(static_cast<std::int64_t>(size), received);
        return !m_cancel.requested();
    };

    result = TransferResult::Done;
    if (received < fileSize && !http.SendGetStreamed(parts.path, get)) {
        if (m_cancel.requested()) {
            result = TransferResult::Cancelled;
        } else if (wrongStart) {
            return Attempt::RangeMismatch;
        } else if (writeFailed) {
            WriteLogError(std::string("CDLGDOWNLOAD: Cannot write the downloaded data: ") + std::strerror(errno),
                          PLENK_LOCATION(kUnit));
            result = TransferResult::Failed;
        } else if (tooLong) {
            WriteLogError("CDLGDOWNLOAD: DlgDownload: The CDN sent more bytes than the announced size",
                          PLENK_LOCATION(kUnit));
            result = TransferResult::Failed;
        } else if (get.status != 0) {
            if (get.status != 404 && get.status != 401 && get.status != 407)
                WriteLogFatal("CDLGDOWNLOAD: DlgDownload: Download Error HTTP Code " + std::to_string(get.status),
                              PLENK_LOCATION(kUnit));
            WriteLogError("CDLGDOWNLOAD: DlgDownload: Download Error bStatusOK != TRUE!", PLENK_LOCATION(kUnit));
            result = TransferResult::Failed;
        } else {
            WriteLogError("CDLGDOWNLOAD: DlgDownload: Download Error " + std::to_string(errno) + " has occurred!",
                          PLENK_LOCATION(kUnit));
            result = TransferResult::Failed;
        }
    } else if (received != fileSize) {
        // The body ended before the announced size: what came is kept for the next route.
        WriteLogError("CDLGDOWNLOAD: Download Error " + std::to_string(received) + " of " + std::to_string(fileSize) +
                          " bytes in WinHttpReadData.",
                      PLENK_LOCATION(kUnit));
        result = TransferResult::Failed;
    }
    return Attempt::Finished;
}

}  // namespace plenk
