#include "download/transfer/SocketDownload.h"

#include "core/log/Log.h"
#include "core/util/PathSafety.h"
#include "download/transfer/DownloadAssetRequest.h"
#include "download/transfer/RateLimiter.h"
#include "download/transfer/TemporaryDownloadFile.h"
#include "platform/fs/FileIo.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <netdb.h>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace plenk {
namespace {

constexpr const char* kUnit = "DlgDownload";
constexpr int kReconnectAttempts = 5;
constexpr auto kCancelPoll = std::chrono::milliseconds(200);

std::string Fmt(const char* prefix, const char* what, long value)
{
    return std::string(prefix) + what + std::to_string(value) + "\n";
}

void CloseSocket(int& sock)
{
    if (sock < 0) return;
    shutdown(sock, SHUT_RDWR);
    close(sock);
    sock = -1;
}

bool ParsePort(const std::string& text, int& port)
{
    char* end = nullptr;
    long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || value < 1 || value > 65535) return false;
    port = static_cast<int>(value);
    return true;
}

std::optional<sockaddr_in> ResolvePeer(const std::string& host, const std::string& portText, bool lookUpName)
{
    int port = 0;
    if (!ParsePort(portText, port)) return std::nullopt;
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET, host.c_str(), &peer.sin_addr) == 1) return peer;
    if (!lookUpName) return std::nullopt;
    addrinfo hints{}, *found = nullptr;
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return std::nullopt;
    peer.sin_addr = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
    freeaddrinfo(found);
    return peer;
}

// Connects with a time-out; -1 with errno set on failure.
int ConnectWithTimeout(const sockaddr_in& peer, std::chrono::milliseconds timeout)
{
    int sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (sock < 0) return -1;
    if (connect(sock, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) {
        if (errno != EINPROGRESS) {
            int err = errno;
            close(sock);
            errno = err;
            return -1;
        }
        pollfd p{sock, POLLOUT, 0};
        int err = 0;
        socklen_t len = sizeof err;
        if (poll(&p, 1, static_cast<int>(timeout.count())) != 1 ||
            getsockopt(sock, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
            close(sock);
            errno = err ? err : ETIMEDOUT;
            return -1;
        }
    }
    fcntl(sock, F_SETFL, fcntl(sock, F_GETFL) & ~O_NONBLOCK);
    return sock;
}

bool SendAll(int sock, const std::string& text)
{
    size_t sent = 0;
    while (sent < text.size()) {
        ssize_t n = send(sock, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    return true;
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

std::size_t ReceiveBufferSize(int index)
{
    if (index < 0) index = 0;
    if (index > 6) index = 6;
    return std::size_t{8 * 1024} << index;
}

SocketDownload::SocketDownload(DownloadRouteOptions options, std::atomic<bool>& cancelRequested,
                               TransferProgressSink* progress)
    : m_options(std::move(options)),
      m_cancel(cancelRequested),
      m_progress(progress),
      m_connection(GetConnectionSettings())
{
}

std::string SocketDownload::RequestDocument(const SocketDownloadTarget& target, std::int64_t offset) const
{
    return BuildDownloadAssetRequest(m_options.agentToken, target.metaTypeId, target.serverFileName,
                                     target.fileLocation, m_options.product, m_options.environment,
                                     static_cast<double>(offset));
}

int SocketDownload::OpenTransfer(const SocketDownloadTarget& target, std::int64_t offset, const char* logPrefix)
{
    int sock = ConnectDownloadSocket(target, offset, logPrefix);
    if (sock < 0)
        WriteLogDebug(std::string(logPrefix) + "Message Format " +
                          MaskAgentToken(RequestDocument(target, offset), m_options.agentToken) + "\n",
                      PLENK_LOCATION(kUnit));
    return sock;
}

int SocketDownload::ConnectDownloadSocket(const SocketDownloadTarget& target, std::int64_t offset,
                                          const char* logPrefix)
{
    std::string document = RequestDocument(target, offset);
    bool viaProxy = !m_connection.proxy_host.empty() && !m_connection.proxy_port.empty();
    auto peer = viaProxy ? ResolvePeer(m_connection.proxy_host, m_connection.proxy_port, true)
                         : ResolvePeer(target.host, target.port, false);
    int sock = -1;
    if (peer) sock = ConnectWithTimeout(*peer, m_options.connectTimeout);
    if (sock < 0) {
        WriteLogError(Fmt(logPrefix, "Unable to connect to server ", peer ? errno : EINVAL), PLENK_LOCATION(kUnit));
        return -1;
    }
    timeval tv{0, 200 * 1000};
    setsockopt(sock, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    if (!SendAll(sock, BuildSocketRequestLine(m_connection, target.host, target.port, document))) {
        CloseSocket(sock);
        return -1;
    }
    return sock;
}

int SocketDownload::Receive(int& sock, int fd, const SocketDownloadTarget& target, std::int64_t& received,
                            const char* logPrefix, bool showProgress)
{
    // Without an announced size (an image) the file is whole when the server
    // closes after at least one byte.
    bool sizeKnown = target.fileSize >= 0;
    int breaksWithoutData = 0;
    std::optional<RateLimiter> limiter;
    if (m_options.speedLimitBytesPerSecond > 0)
        limiter.emplace(static_cast<std::size_t>(m_options.speedLimitBytesPerSecond));
    std::size_t bufferSize = std::max<std::size_t>(m_options.receiveBufferSize, 1);
    std::vector<char> buffer(bufferSize);
    TransferProgressMeter meter(showProgress && sizeKnown ? m_progress : nullptr, target.fileSize, received,
                                std::chrono::seconds(limiter ? 1 : 2));
    auto idleSince = std::chrono::steady_clock::now();

    for (;;) {
        if (m_cancel) return kDownloadCancelled;
        std::size_t want = bufferSize;
        if (limiter) want = std::min(want, limiter->WaitForAllowance());

        pollfd p{sock, POLLIN, 0};
        int ready = poll(&p, 1, static_cast<int>(kCancelPoll.count()));
        ssize_t n;
        if (ready == 0) {
            // Nothing yet: look at the cancel flag, then wait on, up to the time-out.
            if (std::chrono::steady_clock::now() - idleSince < m_options.receiveTimeout) continue;
            errno = ETIMEDOUT;
            n = -1;
        } else {
            n = ready < 0 ? -1 : recv(sock, buffer.data(), want, 0);
            if (n < 0 && errno == EINTR) continue;
        }
        idleSince = std::chrono::steady_clock::now();

        if (n > 0) {
            if (limiter) limiter->Consume(static_cast<std::size_t>(n));
            breaksWithoutData = 0;
            if (sizeKnown && received + n > target.fileSize) {
                WriteLogError(std::string(logPrefix) + "The server sent more bytes than the announced size of " +
                                  target.serverFileName + "\n",
                              PLENK_LOCATION(kUnit));
                return kDownloadFailed;
            }
            if (!sizeKnown && received + n > kMaxImageBytes) {
                WriteLogError(
                    std::string(logPrefix) + "The image is larger than 20 MiB: " + target.serverFileName + "\n",
                    PLENK_LOCATION(kUnit));
                return kDownloadFailed;
            }
            if (!platform::WriteAll(fd, buffer.data(), static_cast<size_t>(n))) {
                WriteLogError(
                    std::string(logPrefix) + "Cannot write the downloaded data: " + std::strerror(errno) + "\n",
                    PLENK_LOCATION(kUnit));
                return kDownloadFailed;
            }
            received += n;
            meter.Add(n, received);
            continue;
        }
        if (n == 0 && (sizeKnown ? received == target.fileSize : received > 0)) return kDownloadDone;

        // The connection broke: resume from what we have. A server that keeps
        // closing without sending anything gets no more tries than a refusing one.
        WriteLogError(Fmt(logPrefix, "recv failed ", n == 0 ? 0 : errno), PLENK_LOCATION(kUnit));
        CloseSocket(sock);
        if (++breaksWithoutData > kReconnectAttempts) {
            WriteLogError(std::string(logPrefix) + "File Not Available: " + target.serverFileName + "\n",
                          PLENK_LOCATION(kUnit));
            return kDownloadFailed;
        }
        for (int attempt = 0; attempt < kReconnectAttempts && sock < 0; ++attempt) {
            if (m_cancel) return kDownloadCancelled;
            sock = ConnectDownloadSocket(target, received, logPrefix);
            if (sock < 0) std::this_thread::sleep_for(m_options.reconnectPause);
        }
        if (sock < 0) {
            WriteLogError(Fmt(logPrefix, "Unable to restart download: ", errno), PLENK_LOCATION(kUnit));
            return kDownloadFailed;
        }
        idleSince = std::chrono::steady_clock::now();  // the new connection gets its own time-out
    }
}

int SocketDownload::DownloadFromServer(const SocketDownloadTarget& target, const std::string& temporaryPath)
{
    const char* prefix = "CDLGDOWNLOAD: DlgDownload: ";
    m_cancel = false;
    TemporaryDownloadFile file(temporaryPath, target.fileSize);
    if (!file.ready()) return file.cannotOpen() ? kDownloadFileError : kDownloadFailed;
    std::int64_t received = file.held();
    ShowTransferStart(m_progress, received, target.fileSize);

    int sock = OpenTransfer(target, received, prefix);
    if (sock < 0) return kDownloadFailed;
    int result = Receive(sock, file.fd(), target, received, prefix, true);
    CloseSocket(sock);
    result = file.Close(result);
    if (result == kDownloadDone) ShowTransferDone(m_progress);
    return result;
}

int SocketDownload::DownloadPrimaryImage(const SocketDownloadTarget& target, const std::string& folder)
{
    const char* prefix = "CDLGDOWNLOAD: DownloadPrimaryImage: ";
    mkdir(folder.c_str(), 0755);
    std::string path = folder + target.serverFileName;
    struct stat st {};
    if (stat(path.c_str(), &st) == 0 && st.st_size > 0) return kDownloadDone;

    // A partial image must never be taken for a whole one later.
    std::string partial = path + ".part";
    int fd = open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return kDownloadFileError;
    std::int64_t received = 0;
    int sock = OpenTransfer(target, 0, prefix);
    int result = sock < 0 ? kDownloadFailed : Receive(sock, fd, target, received, prefix, false);
    CloseSocket(sock);
    bool flushed = fsync(fd) == 0 && close(fd) == 0;
    if (result == kDownloadDone && flushed && received > 0 && rename(partial.c_str(), path.c_str()) == 0)
        return kDownloadDone;
    unlink(partial.c_str());
    return result == kDownloadDone ? kDownloadFailed : result;
}

}  // namespace plenk
