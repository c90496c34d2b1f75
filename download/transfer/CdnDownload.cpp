/*
 * Downloads a delivery over HTTP from the session's CDN host into a local target, resuming from
 * the bytes already held. Transfer splits the URL, settles host, port and credentials, opens the
 * connection and then the target, and leaves the GET to Fetch. Fetch checks each piece before
 * appending it and reports either a finished attempt with its result or a range mismatch, which
 * Transfer answers with one fresh request. The target is closed before its MD5 is read.
 */
#include "download/transfer/CdnDownload.h"

#include "core/log/Log.h"
#include "core/transfer/RateLimiter.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <optional>

namespace plenk {
namespace {

constexpr const char* kUnit = "DlgDownload";

bool SameHost(const std::string& a, const std::string& b)
{
    if (a.size() != b.size()) return false;
    // The casts matter: std::tolower is undefined for negative values, which a plain char above
    // 127 can have.
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

}  // namespace

CdnUrlParts SplitCdnUrl(const std::string& url)
{
    CdnUrlParts parts;
    auto schemeEnd = url.find("://");
    std::size_t start = 0;
    if (schemeEnd != std::string::npos) {
        parts.scheme = url.substr(0, schemeEnd);
        for (char& c : parts.scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        start = schemeEnd + 3;
    }
    auto slash = url.find('/', start);
    std::string authority = url.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (slash != std::string::npos) parts.path = url.substr(slash);
    // Credentials stand before the host: a colon or at sign in the path is not one.
    auto at = authority.rfind('@');
    // The last at sign divides, so a password may contain one; the first colon ends the user name,
    // so a password may contain colons too.
    if (at != std::string::npos) {
        std::string credentials = authority.substr(0, at);
        auto colon = credentials.find(':');
        parts.user = credentials.substr(0, colon);
        if (colon != std::string::npos) parts.password = credentials.substr(colon + 1);
        authority = authority.substr(at + 1);
    }
    auto colon = authority.rfind(':');
    // A colon inside brackets belongs to an IPv6 address: "[::1]" has no port, while "[::1]:81"
    // gives port "81". The brackets stay in the host.
    if (colon != std::string::npos && authority.find(']', colon) == std::string::npos) {
        parts.port = authority.substr(colon + 1);
        authority = authority.substr(0, colon);
    }
    parts.host = authority;
    return parts;
}

CdnDownload::CdnDownload(TransferSession session, CancelToken& cancel, TransferProgressSink* progress)
    : m_session(std::move(session)), m_cancel(cancel), m_progress(progress)
{
}

TransferResult CdnDownload::Transfer(const TransferFile& file)
{
    // Forgets a cancel requested before this call; only one made during the transfer stops it.
    m_cancel.Clear();
    m_receivedMd5.clear();
    CdnUrlParts parts = SplitCdnUrl(file.cdnUrl);
    if (parts.scheme != "http" && parts.scheme != "https") {
        WriteLogError("CDLGDOWNLOAD: DlgDownload: The CDN URL is neither http nor https", PLENK_LOCATION(kUnit));
        return TransferResult::Failed;
    }
    HttpComm http;
    http.SetProxy(m_session.connection);
    http.m_secure = parts.scheme == "https";
    // The connection goes to the session's host; the URL supplies only scheme, credentials and
    // path, and its host and port serve just the comparison below.
    const std::string& cdnHost = m_session.cdnHost;
    auto colon = cdnHost.rfind(':');
    std::string host = colon == std::string::npos ? cdnHost : cdnHost.substr(0, colon);
    std::string port = colon == std::string::npos ? (http.m_secure ? "443" : "80") : cdnHost.substr(colon + 1);
    // Filled with the scheme's default so that an http URL without a port equals a session host
    // with ":80".
    std::string urlPort = parts.port.empty() ? (http.m_secure ? "443" : "80") : parts.port;
    if (!http.m_secure && !parts.user.empty() && !(SameHost(host, parts.host) && port == urlPort)) {
        // Readable on the way to a host the URL does not name: not sent.
        WriteLogError("CDLGDOWNLOAD: DlgDownload: The CDN URL's credentials are not sent in the clear to another host",
                      PLENK_LOCATION(kUnit));
        // The request still goes out, without a login; a server that insists on one then refuses
        // it.
        parts.user.clear();
        parts.password.clear();
    }
    // Opened before the target, so a failure here leaves the partial file untouched.
    if (!http.Open(m_session.agentToken, host, port)) return TransferResult::Failed;

    LocalTarget target(file.localPath, file.fileSize);
    if (!target.ready()) return TransferResult::Failed;
    target.DecryptInto(file.plainPath, m_session.decryptPassPhrase);
    ShowTransferStart(m_progress, target.held(), file.fileSize);

    TransferResult result = TransferResult::Failed;
    // Only a range mismatch is tried again here; other failures come back in result.
    if (Fetch(http, parts, target, file.fileSize, result) == Attempt::RangeMismatch) {
        WriteLogError("CDLGDOWNLOAD: DlgDownload: The CDN answered the resume from another byte: starting afresh",
                      PLENK_LOCATION(kUnit));
        if (target.Restart()) {
            // Takes the display back to zero, as the bytes held before are gone.
            ShowTransferStart(m_progress, 0, file.fileSize);
            if (Fetch(http, parts, target, file.fileSize, result) == Attempt::RangeMismatch)
                result = TransferResult::Failed;  // a fresh request carries no Range
        } else {
            result = TransferResult::Failed;
        }
    }
    // Close has the last word: it gets the transfer's result and returns the one that counts, so
    // success is shown only after it.
    result = target.Close(result);
    m_receivedMd5 = target.Md5();
    if (result == TransferResult::Done) ShowTransferDone(m_progress);
    return result;
}

CdnDownload::Attempt CdnDownload::Fetch(HttpComm& http, const CdnUrlParts& parts, LocalTarget& target,
                                        std::int64_t fileSize, TransferResult& result)
{
    std::int64_t received = target.held();
    std::optional<RateLimiter> limiter;
    if (m_session.speedLimitBytesPerSecond > 0)
        limiter.emplace(static_cast<std::size_t>(m_session.speedLimitBytesPerSecond));
    // These record why onData stopped the GET, since SendGetStreamed itself returns just false.
    // The form !(flag = true) sets the flag and returns false in one step.
    bool writeFailed = false, tooLong = false, wrongStart = false, firstPiece = true;
    int writeError = 0;  // taken at once: the transport's own calls change errno afterwards
    TransferProgressMeter meter(m_progress, fileSize, received, std::chrono::seconds(limiter ? 1 : 2));

    HttpComm::StreamedGet get;
    get.serverUser = parts.user;
    get.serverPassword = parts.password;
    // Zero for an empty target, otherwise the offset of the first missing byte: with 900 bytes
    // held, the request asks from 900.
    get.rangeStart = received;
    get.receiveBufferSize = static_cast<long>(std::min<std::size_t>(m_session.receiveBufferSize, 512 * 1024));
    // Asked by the transport in addition to the check after each piece, so a cancel need not wait
    // for data.
    get.keepGoing = [this] { return !m_cancel.requested(); };
    get.onData = [&](const char* data, std::size_t size, long status) {
        if (firstPiece && status == 200 && received > 0) {
            // The server sends the whole file, not the rest: start afresh.
            if (!target.Restart()) {
                writeError = errno;
                return !(writeFailed = true);
            }
            received = 0;
        }
        // A part that starts elsewhere than asked would land at the wrong offset.
        if (firstPiece && status == 206 && get.replyRangeStart != received) return !(wrongStart = true);
        // The start checks must run once only. On a later piece of a 200 answer, received is above
        // zero again, and the restart would throw away what had just been stored.
        firstPiece = false;
        // Checked before writing, so the target does not grow past the announced size. With 900 of
        // 1000 bytes held, a piece of 200 is refused whole.
        if (received + static_cast<std::int64_t>(size) > fileSize) return !(tooLong = true);
        if (!target.Append(data, size)) {
            writeError = errno;
            return !(writeFailed = true);
        }
        received += static_cast<std::int64_t>(size);
        // The piece is already stored when the limiter pauses; the delay holds back the next read.
        if (limiter) {
            limiter->Consume(size);
            limiter->WaitForAllowance();
        }
        meter.Add(static_cast<std::int64_t>(size), received);
        return !m_cancel.requested();
    };

    // Stands if the target is already complete: the condition below then skips the GET, and the
    // size check passes.
    result = TransferResult::Done;
    if (received < fileSize && !http.SendGetStreamed(parts.path, get)) {
        // Tested first because a cancel also makes the GET fail, and it must not be logged as an
        // error.
        if (m_cancel.requested()) {
            result = TransferResult::Cancelled;
        } else if (wrongStart) {
            // Result still says Done here, so the caller must go by the returned Attempt first.
            return Attempt::RangeMismatch;
        } else if (writeFailed) {
            WriteLogError(std::string("CDLGDOWNLOAD: Cannot write the downloaded data: ") + std::strerror(writeError),
                          PLENK_LOCATION(kUnit));
            result = TransferResult::Failed;
        } else if (tooLong) {
            WriteLogError("CDLGDOWNLOAD: DlgDownload: The CDN sent more bytes than the announced size",
                          PLENK_LOCATION(kUnit));
            result = TransferResult::Failed;
        } else if (get.status != 0 && get.status != 200 && get.status != 206) {
            // These three statuses get only the plain error line below, not the fatal one with the
            // code.
            if (get.status != 404 && get.status != 401 && get.status != 407)
                WriteLogFatal("CDLGDOWNLOAD: DlgDownload: Download Error HTTP Code " + std::to_string(get.status),
                              PLENK_LOCATION(kUnit));
            WriteLogError("CDLGDOWNLOAD: DlgDownload: Download Error bStatusOK != TRUE!", PLENK_LOCATION(kUnit));
            result = TransferResult::Failed;
        } else {
            // The transport's own code and cause: errno is stale by now.
            WriteLogError("CDLGDOWNLOAD: DlgDownload: Download Error " + std::to_string(get.error) +
                              " has occurred! (" + get.failure + ")",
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
    // Finished means that result is valid, not that the download succeeded.
    return Attempt::Finished;
}

}  // namespace plenk
