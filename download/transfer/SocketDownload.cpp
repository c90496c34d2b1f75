#include "download/transfer/SocketDownload.h"

#include "core/log/Log.h"
#include "core/transfer/DownloadAssetRequest.h"
#include "core/transfer/LocalTarget.h"
#include "core/transfer/RateLimiter.h"
#include "core/util/PathSafety.h"
#include "platform/fs/FileIo.h"
#include "platform/net/SocketIo.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <optional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace plenk {
namespace {

constexpr const char* kUnit = "DlgDownload";
// Attempts that bring no byte, counted since the last byte: a connection
// that cannot be made, or one that stays silent until the receive time-out.
// The fifth ends the transfer, so a silent server fails it in about five
// receive time-outs.
constexpr int kReconnectAttempts = 5;
// A server that keeps taking the request and closing at once without a byte
// (a file it lacks, or a restart that resets every connection) is asked again
// this often, each time after the pause: about half a minute in all, so a
// short burst of resets is outlasted and a file that never comes still fails
// soon. An image (size unknown) gets five only: processing waits for it.
constexpr int kClosesWithoutDataLimit = 12;
constexpr auto kCancelPoll = std::chrono::milliseconds(200);

std::string Fmt(const char* prefix, const char* what, long value)
{
    return std::string(prefix) + what + std::to_string(value) + "\n";
}

// Service text with a control character would end the request line early
// and add lines of its own: such a request is never sent.
bool RequestValuesSafe(const TransferFile& file, const TransferSession& session, const char* logPrefix)
{
    for (const std::string* text : {&file.serverFileName, &file.fileLocation, &file.serverHost, &file.serverPort,
                                    &session.agentToken, &session.product, &session.environment}) {
        if (IsRequestLineSafe(*text)) continue;
        WriteLogError(std::string(logPrefix) + "The delivery's text holds a control character: no request sent\n",
                      PLENK_LOCATION(kUnit));
        return false;
    }
    return true;
}

// Bytes the server sends after the announced size (already there, or
// arriving within a short wait) are read and dropped, with one log line.
void IgnoreSurplus(int sock, const TransferFile& file, const char* logPrefix)
{
    if (platform::WaitReadable(sock, kCancelPoll) != platform::WaitOutcome::Readable) return;
    char surplus[4096];
    if (recv(sock, surplus, sizeof surplus, MSG_DONTWAIT) <= 0) return;
    WriteLogError(std::string(logPrefix) + "The server sent more bytes than the announced size of " +
                      file.serverFileName + ": ignored\n",
                  PLENK_LOCATION(kUnit));
}

// Waits `pause` in short slices; false as soon as the user cancels.
bool PauseUnlessCancelled(const CancelToken& cancel, std::chrono::milliseconds pause)
{
    const auto end = std::chrono::steady_clock::now() + pause;
    for (auto now = std::chrono::steady_clock::now(); now < end; now = std::chrono::steady_clock::now()) {
        if (cancel.requested()) return false;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(kCancelPoll, end - now));
    }
    return !cancel.requested();
}

}  // namespace

std::string PrimaryImageFileName(const std::string& primaryGfx)
{
    if (primaryGfx.empty() || primaryGfx == "No Primary Image") return {};
    auto slash = primaryGfx.rfind('/');
    std::string name = slash == std::string::npos ? primaryGfx : primaryGfx.substr(slash + 1);
    auto big = name.find("_200jpg.jpg");
    if (big != std::string::npos) name.replace(big, 11, "_100jpg.jpg");
    return name.empty() ? name : SanitizePathComponent(name);
}

SocketDownload::SocketDownload(TransferSession session, CancelToken& cancel, TransferProgressSink* progress,
                               TransferTimings timings)
    : m_session(std::move(session)), m_cancel(cancel), m_progress(progress), m_timings(timings)
{
}

TransferResult SocketDownload::Unconnected() const
{
    return m_cancel.requested() ? TransferResult::Cancelled : TransferResult::Failed;
}

std::string SocketDownload::RequestDocument(const TransferFile& file, std::int64_t offset) const
{
    return BuildDownloadAssetRequest(m_session.agentToken, file.metaTypeId, file.serverFileName, file.fileLocation,
                                     m_session.product, m_session.environment, static_cast<double>(offset));
}

int SocketDownload::OpenTransfer(const TransferFile& file, std::int64_t offset, const char* logPrefix)
{
    if (!RequestValuesSafe(file, m_session, logPrefix)) return -1;
    int sock = ConnectDownloadSocket(file, offset, logPrefix);
    if (sock < 0 && !m_cancel.requested())
        WriteLogDebug(std::string(logPrefix) + "Message Format " +
                          MaskAgentToken(RequestDocument(file, offset), m_session.agentToken) + "\n",
                      PLENK_LOCATION(kUnit));
    return sock;
}

int SocketDownload::ConnectDownloadSocket(const TransferFile& file, std::int64_t offset, const char* logPrefix)
{
    std::string document = RequestDocument(file, offset);
    bool viaProxy = !m_session.connection.proxy_host.empty() && !m_session.connection.proxy_port.empty();
    auto peer = viaProxy ? platform::ResolvePeer(m_session.connection.proxy_host, m_session.connection.proxy_port, true)
                         : platform::ResolvePeer(file.serverHost, file.serverPort, false);
    int sock = -1;
    if (peer)
        sock = platform::ConnectWithTimeout(*peer, m_timings.connectTimeout, [this] { return m_cancel.requested(); });
    if (sock < 0) {
        if (m_cancel.requested()) return -1;  // the user's cancel ended the attempt: no connection failure
        WriteLogError(Fmt(logPrefix, "Unable to connect to server ", peer ? errno : EINVAL), PLENK_LOCATION(kUnit));
        return -1;
    }
    timeval tv{0, 200 * 1000};
    setsockopt(sock, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    if (!platform::SendAll(sock,
                           BuildSocketRequestLine(m_session.connection, file.serverHost, file.serverPort, document),
                           [this] { return m_cancel.requested(); })) {
        platform::CloseSocket(sock);
        return -1;
    }
    return sock;
}

TransferResult SocketDownload::Receive(int& sock, const Store& store, const TransferFile& file, std::int64_t& received,
                                       const char* logPrefix, bool showProgress)
{
    // Without an announced size (an image) the file is whole when the server
    // closes after at least one byte.
    bool sizeKnown = file.fileSize >= 0;
    int closesWithoutData = 0;
    int failedAttempts = 0;
    std::optional<RateLimiter> limiter;
    if (m_session.speedLimitBytesPerSecond > 0)
        limiter.emplace(static_cast<std::size_t>(m_session.speedLimitBytesPerSecond));
    std::size_t bufferSize = std::max<std::size_t>(m_session.receiveBufferSize, 1);
    std::vector<char> buffer(bufferSize);
    TransferProgressMeter meter(showProgress && sizeKnown ? m_progress : nullptr, file.fileSize, received,
                                std::chrono::seconds(limiter ? 1 : 2));
    auto idleSince = std::chrono::steady_clock::now();

    for (;;) {
        if (m_cancel.requested()) return TransferResult::Cancelled;
        if (sizeKnown && received == file.fileSize) {
            // Everything owed is here: the server's close is not waited for,
            // and what it sends beyond the size is not taken (the MD5 decides).
            IgnoreSurplus(sock, file, logPrefix);
            return TransferResult::Done;
        }
        std::size_t want = bufferSize;
        if (sizeKnown) want = static_cast<std::size_t>(std::min<std::int64_t>(want, file.fileSize - received));
        if (limiter) want = std::min(want, limiter->WaitForAllowance());

        platform::WaitOutcome ready = platform::WaitReadable(sock, kCancelPoll);
        ssize_t n;
        bool timedOut = false;
        if (ready == platform::WaitOutcome::Idle) {
            // Nothing yet: look at the cancel flag, then wait on, up to the time-out.
            if (std::chrono::steady_clock::now() - idleSince < m_timings.receiveTimeout) continue;
            errno = ETIMEDOUT;
            n = -1;
            timedOut = true;
        } else {
            n = ready == platform::WaitOutcome::Error ? -1 : recv(sock, buffer.data(), want, 0);
            if (n < 0 && errno == EINTR) continue;
        }
        idleSince = std::chrono::steady_clock::now();

        if (n > 0) {
            if (limiter) limiter->Consume(static_cast<std::size_t>(n));
            closesWithoutData = 0;
            failedAttempts = 0;
            if (!sizeKnown && received + n > kMaxImageBytes) {
                WriteLogError(std::string(logPrefix) + "The image is larger than 20 MiB: " + file.serverFileName + "\n",
                              PLENK_LOCATION(kUnit));
                return TransferResult::Failed;
            }
            if (!store(buffer.data(), static_cast<size_t>(n))) {
                WriteLogError(
                    std::string(logPrefix) + "Cannot write the downloaded data: " + std::strerror(errno) + "\n",
                    PLENK_LOCATION(kUnit));
                return TransferResult::Failed;
            }
            received += n;
            meter.Add(n, received);
            continue;
        }
        if (n == 0 && !sizeKnown && received > 0) return TransferResult::Done;

        // The connection broke: resume from what we have.
        int breakError = n == 0 ? 0 : errno;
        WriteLogError(Fmt(logPrefix, "recv failed ", breakError), PLENK_LOCATION(kUnit));
        platform::CloseSocket(sock);
        // A silent connection used up a whole receive time-out: it is a
        // failed attempt. A connection closed at once costs only its pause.
        if (timedOut && ++failedAttempts >= kReconnectAttempts) {
            WriteLogError(Fmt(logPrefix, "Unable to restart download: ", breakError), PLENK_LOCATION(kUnit));
            return TransferResult::Failed;
        }
        if (!timedOut && ++closesWithoutData > (sizeKnown ? kClosesWithoutDataLimit : kReconnectAttempts)) {
            WriteLogError(std::string(logPrefix) + "File Not Available: " + file.serverFileName + "\n",
                          PLENK_LOCATION(kUnit));
            return TransferResult::Failed;
        }
        int connectError = 0;
        while (sock < 0 && failedAttempts < kReconnectAttempts) {
            if (m_cancel.requested()) return TransferResult::Cancelled;
            sock = ConnectDownloadSocket(file, received, logPrefix);
            connectError = errno;
            if (sock < 0) ++failedAttempts;
            // Every attempt is followed by the pause, whatever its outcome: a
            // connection that is reset at once must not spend the attempts in
            // milliseconds.
            if (!PauseUnlessCancelled(m_cancel, m_timings.reconnectPause)) return TransferResult::Cancelled;
        }
        if (sock < 0) {
            WriteLogError(Fmt(logPrefix, "Unable to restart download: ", connectError), PLENK_LOCATION(kUnit));
            return TransferResult::Failed;
        }
        idleSince = std::chrono::steady_clock::now();  // the new connection gets its own time-out
    }
}

TransferResult SocketDownload::Transfer(const TransferFile& file)
{
    const char* prefix = "CDLGDOWNLOAD: DlgDownload: ";
    m_cancel.Clear();
    m_receivedMd5.clear();
    LocalTarget target(file.localPath, file.fileSize);
    if (!target.ready()) return target.cannotOpen() ? TransferResult::FileError : TransferResult::Failed;
    target.DecryptInto(file.plainPath, m_session.decryptPassPhrase);
    std::int64_t received = target.held();
    ShowTransferStart(m_progress, received, file.fileSize);

    int sock = OpenTransfer(file, received, prefix);
    if (sock < 0) return Unconnected();
    TransferResult result = Receive(
        sock, [&target](const char* data, std::size_t size) { return target.Append(data, size); }, file, received,
        prefix, true);
    platform::CloseSocket(sock);
    result = target.Close(result);
    m_receivedMd5 = target.Md5();
    if (result == TransferResult::Done) ShowTransferDone(m_progress);
    return result;
}

TransferResult SocketDownload::DownloadPrimaryImage(const TransferFile& image, const std::string& folder)
{
    const char* prefix = "CDLGDOWNLOAD: DownloadPrimaryImage: ";
    mkdir(folder.c_str(), 0755);
    std::string path = folder + image.serverFileName;
    struct stat st {};
    if (stat(path.c_str(), &st) == 0 && st.st_size > 0) return TransferResult::Done;

    // A partial image must never be taken for a whole one later.
    std::string partial = path + ".part";
    const int fd = platform::OpenOwnFile(partial, O_WRONLY | O_CREAT | O_TRUNC);
    if (fd < 0) {
        const int error = errno;
        WriteLogError(std::string(prefix) + "Cannot open " + partial + ": " + platform::WhyNotOpened(partial, error),
                      PLENK_LOCATION(kUnit));
        return TransferResult::FileError;
    }
    std::int64_t received = 0;
    int sock = OpenTransfer(image, 0, prefix);
    const Store store = [fd](const char* data, std::size_t size) { return platform::WriteAll(fd, data, size); };
    TransferResult result = sock < 0 ? Unconnected() : Receive(sock, store, image, received, prefix, false);
    platform::CloseSocket(sock);
    bool flushed = fsync(fd) == 0 && close(fd) == 0;
    if (result == TransferResult::Done && flushed && received > 0 && rename(partial.c_str(), path.c_str()) == 0)
        return TransferResult::Done;
    unlink(partial.c_str());
    return result == TransferResult::Done ? TransferResult::Failed : result;
}

}  // namespace plenk
