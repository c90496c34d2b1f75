#include "download/transfer/CdnDownload.h"

#include "core/http/HttpComm.h"
#include "core/log/Log.h"
#include "core/settings/ConnectionSettings.h"
#include "download/transfer/RateLimiter.h"
#include "download/transfer/TemporaryDownloadFile.h"
#include "platform/fs/FileIo.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <unistd.h>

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

CdnDownload::CdnDownload(DownloadRouteOptions options, std::atomic<bool>& cancelRequested,
                         TransferProgressSink* progress)
    : m_options(std::move(options)), m_cancel(cancelRequested), m_progress(progress)
{
}

int CdnDownload::DownloadFromCdn(const std::string& url, const std::string& temporaryPath, std::int64_t fileSize,
                                 const std::string& cdnHost)
{
    m_cancel = false;
    ConnectionSettings connection = GetConnectionSettings();
    HttpComm http;
    http.SetProxy(connection);
    auto colon = cdnHost.rfind(':');
    std::string host = colon == std::string::npos ? cdnHost : cdnHost.substr(0, colon);
    std::string port = colon == std::string::npos ? "80" : cdnHost.substr(colon + 1);
    if (!http.Open(m_options.agentToken, host, port)) return kDownloadFailed;

    CdnUrlParts parts = SplitCdnUrl(url);
    TemporaryDownloadFile file(temporaryPath, fileSize);
    if (!file.ready()) return kDownloadFailed;
    int fd = file.fd();
    std::int64_t received = file.held();
    ShowTransferStart(m_progress, received, fileSize);

    std::optional<RateLimiter> limiter;
    if (m_options.speedLimitBytesPerSecond > 0)
        limiter.emplace(static_cast<std::size_t>(m_options.speedLimitBytesPerSecond));
    bool writeFailed = false, tooLong = false, firstPiece = true;
    TransferProgressMeter meter(m_progress, fileSize, received, std::chrono::seconds(limiter ? 1 : 2));

    HttpComm::StreamedGet get;
    get.serverUser = parts.user;
    get.serverPassword = parts.password;
    get.rangeStart = received;
    get.receiveBufferSize = static_cast<long>(std::min<std::size_t>(m_options.receiveBufferSize, 512 * 1024));
    get.keepGoing = [this] { return !m_cancel; };
    get.onData = [&](const char* data, std::size_t size, long status) {
        if (firstPiece && status == 200 && received > 0) {
            // The server sends the whole file, not the rest: start afresh.
            if (ftruncate(fd, 0) != 0) return !(writeFailed = true);
            received = 0;
        }
        firstPiece = false;
        if (received + static_cast<std::int64_t>(size) > fileSize) return !(tooLong = true);
        if (!platform::WriteAll(fd, data, size)) return !(writeFailed = true);
        received += static_cast<std::int64_t>(size);
        if (limiter) {
            limiter->Consume(size);
            limiter->WaitForAllowance();
        }
        meter.Add(static_cast<std::int64_t>(size), received);
        return !m_cancel.load();
    };

    int result = kDownloadDone;
    if (received < fileSize && !http.SendGetStreamed(parts.path, get)) {
        if (m_cancel) {
            result = kDownloadCancelled;
        } else if (writeFailed) {
            WriteLogError(std::string("CDLGDOWNLOAD: Cannot write the downloaded data: ") + std::strerror(errno),
                          PLENK_LOCATION(kUnit));
            result = kDownloadFailed;
        } else if (tooLong) {
            WriteLogError("CDLGDOWNLOAD: DlgDownload: The CDN sent more bytes than the announced size",
                          PLENK_LOCATION(kUnit));
            result = kDownloadFailed;
        } else if (get.status != 0) {
            if (get.status != 404 && get.status != 401 && get.status != 407)
                WriteLogFatal("CDLGDOWNLOAD: DlgDownload: Download Error HTTP Code " + std::to_string(get.status),
                              PLENK_LOCATION(kUnit));
            WriteLogError("CDLGDOWNLOAD: DlgDownload: Download Error bStatusOK != TRUE!", PLENK_LOCATION(kUnit));
            result = kDownloadFailed;
        } else {
            WriteLogError("CDLGDOWNLOAD: DlgDownload: Download Error " + std::to_string(errno) + " has occurred!",
                          PLENK_LOCATION(kUnit));
            result = kDownloadFailed;
        }
    } else if (received != fileSize) {
        // The body ended before the announced size: what came is kept for the next route.
        WriteLogError("CDLGDOWNLOAD: Download Error " + std::to_string(received) + " of " + std::to_string(fileSize) +
                          " bytes in WinHttpReadData.",
                      PLENK_LOCATION(kUnit));
        result = kDownloadFailed;
    }
    result = file.Close(result);
    if (result == kDownloadDone) ShowTransferDone(m_progress);
    return result;
}

}  // namespace plenk
