/*
 * Checks the service in three steps that build on each other: a web request fetches the
 * configuration, the download check uses it to fetch the test file into m_testFile, and the upload
 * check sends that file back and compares digests. Each step starts with BeginCheck, which clears
 * the last cut and arms the deadline. The socket checks share m_socket. When time runs out or the
 * run is stopped, the deadline's watch thread calls CutConnection, blocking calls return, and the
 * check consults IsCut to tell a cut from a failure of the service.
 */
#include "diagnostic/logic/DiagnosticChecks.h"

#include "core/http/HttpComm.h"
#include "core/settings/ConnectionSettings.h"
#include "core/transfer/DownloadAssetRequest.h"
#include "core/transfer/SingleConnectionUpload.h"
#include "core/transfer/UploadSocketProtocol.h"
#include "core/util/Utility.h"
#include "core/webservices/WebServiceFrame.h"
#include "platform/crypto/Md5.h"
#include "platform/fs/FileIo.h"
#include "platform/net/SocketIo.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace plenk::diag {
namespace {

constexpr const char* kConfigurationPath =
    "/PLENK.WebApp.Public/Services/AgentServices.asmx/GetDiagnosticConfiguration";
constexpr const char* kAgent = "PLENKDiagnosticManager";
constexpr const char* kSocketProtocol = "http";
constexpr int kExpectedTestFileBytes = 25;
constexpr std::size_t kDownloadBufferBytes = 32768;
// The download check reads at most this much beyond the expected size: enough
// to tell "too long" from "whole", never what a service sends without end.
constexpr std::int64_t kDownloadReadMargin = 4096;
constexpr int kUploadBlockBytes = 65536;
constexpr int kRestartAttempts = 3;
constexpr int kRequestSends = 3;

const char* const kDownload = "PLENK Download Service : ";
const char* const kUpload = "PLENK Upload Service : ";

// The text between the first start tag and the first end tag of `name`.
std::string TagValue(const std::string& reply, const std::string& name)
{
    return TextBetween(reply, "<" + name + ">", "</" + name + ">");
}

}  // namespace

bool LooksLikeGuid(const std::string& text)
{
    // 8-4-4-4-12 hex digits, in braces or without: a plain check of the service's text.
    std::string_view body(text);
    // An opening brace demands a closing one, and the size test keeps a lone "{" from counting as
    // both.
    if (!body.empty() && body.front() == '{') {
        if (body.size() < 2 || body.back() != '}') return false;
        body = body.substr(1, body.size() - 2);
    }
    if (body.size() != 36) return false;
    for (size_t i = 0; i < body.size(); ++i) {
        // Groups of 8, 4, 4, 4 and 12 digits put the dashes at 8, 8+1+4 = 13, 18 and 23, for 36
        // characters in all. The cast below matters because isxdigit is undefined for negative
        // char values.
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? body[i] != '-' : !std::isxdigit(static_cast<unsigned char>(body[i]))) return false;
    }
    return true;
}

bool IsDottedIpv4(const std::string& text)
{
    in_addr address{};
    // inet_pton takes a full four-part address and nothing else, so a host name or a short form
    // such as "10.1" is refused here.
    return inet_pton(AF_INET, text.c_str(), &address) == 1;
}

bool IsPlainFileName(const std::string& text)
{
    // The name is pasted unescaped into the download request, so markup characters would change
    // its XML. Slashes and the two dot names are refused because they denote paths, not a file.
    return !text.empty() && text.size() <= 255 && text != "." && text != ".." &&
           text.find_first_of("/\\<>&") == std::string::npos && IsRequestLineSafe(text);
}

// Without a caller's stop, m_ownStop stands in, so the waits need no null test. The deadline's
// callback runs on its watch thread, which is why the socket and m_cut have their own mutex.
DiagnosticChecks::DiagnosticChecks(ServiceAddress service, ResultLog& log, DiagnosticTimings timings,
                                   const RunStop* stop)
    : m_service(std::move(service)),
      m_log(log),
      m_timings(timings),
      m_stop(stop ? *stop : m_ownStop),
      m_deadline(m_stop, [this] { CutConnection(); })
{
}

DiagnosticChecks::~DiagnosticChecks() { CloseConnection(); }

void DiagnosticChecks::Log(ResultLogLevel level, const std::string& message)
{
    // A stopped run cuts what is under way: what fails after that is no finding.
    if (level != RESULT_DEBUG && m_stop.Requested()) return;
    m_log.Write(level, message);
}

void DiagnosticChecks::Pause(std::chrono::milliseconds pause) const
{
    // The pause never outlasts the check: with 300 ms left, a pause of 2000 ms waits 300, and
    // after a stop it waits 0.
    m_stop.Pause(std::min(pause, m_deadline.Left()));
}

void DiagnosticChecks::BeginCheck(std::chrono::milliseconds limit)
{
    {
        // The old cut is cleared before the deadline is armed. After a stop, Start can fire
        // CutConnection at once, and clearing later would wipe out that new cut.
        std::lock_guard lock(m_socketMutex);
        m_cut = false;
    }
    m_deadline.Start(limit);
}

bool DiagnosticChecks::Connect(const sockaddr_in& peer)
{
    CloseConnection();
    const int sock = platform::BeginConnect(peer);
    if (sock < 0) return false;
    {
        // Published before the wait, so that a stop or the deadline cuts the attempt too.
        std::lock_guard lock(m_socketMutex);
        m_socket = sock;
    }
    // The wait uses the local copy and holds no lock, since CutConnection needs the mutex to shut
    // the socket down meanwhile.
    const bool connected = platform::FinishConnect(sock, std::min(m_timings.connect, m_deadline.Left()));
    std::lock_guard lock(m_socketMutex);
    // A cut can arrive just after the connection succeeded, so success also requires that m_cut is
    // still false.
    if (connected && !m_cut) return true;
    // The error is kept across the close, which may change errno; callers print errno in their
    // messages.
    const int error = m_cut ? ETIMEDOUT : errno;  // a cut attempt ran out of the check's time
    platform::CloseSocket(m_socket);
    errno = error;
    return false;
}

void DiagnosticChecks::CloseConnection()
{
    // Closing under the mutex keeps CutConnection from shutting down a descriptor number that was
    // closed and given to something else.
    std::lock_guard lock(m_socketMutex);
    platform::CloseSocket(m_socket);
}

void DiagnosticChecks::CutConnection()
{
    std::lock_guard lock(m_socketMutex);
    m_cut = true;
    // Shutting down wakes a blocked receive but leaves the descriptor open, so the checking thread
    // remains the one that closes it.
    if (m_socket >= 0) shutdown(m_socket, SHUT_RDWR);
}

bool DiagnosticChecks::IsCut() const
{
    std::lock_guard lock(m_socketMutex);
    return m_cut;
}

void DiagnosticChecks::LogDeadline(const char* service, std::chrono::milliseconds limit)
{
    if (m_stop.Requested()) return;  // the user ended the run: nothing to report
    char seconds[32];
    // "%g" drops needless zeros: 15000 ms is shown as 15 and 2500 ms as 2.5.
    std::snprintf(seconds, sizeof seconds, "%g", static_cast<double>(limit.count()) / 1000.0);
    Log(RESULT_ERROR, std::string(service) + "The check did not end within " + seconds + " s.\n");
}

DiagnosticConfiguration DiagnosticChecks::ReadConfiguration(const std::string& reply)
{
    // The values are matched by position, so their order here has to follow
    // DiagnosticConfiguration.
    return {TagValue(reply, "socketGuid"),         TagValue(reply, "downloadSocketHost"),
            TagValue(reply, "downloadSocketPort"), TagValue(reply, "uploadSocketHost"),
            TagValue(reply, "uploadSocketPort"),   TagValue(reply, "fileName")};
}

bool DiagnosticChecks::TestWebService()
{
    BeginCheck(m_timings.webDeadline);
    try {
        HttpComm http;
        if (m_proxy.use) {
            http.m_proxyHost = m_proxy.host;
            http.m_proxyPort = m_proxy.port;
            http.m_proxyUser = m_proxy.user;
            http.m_proxyPassword = m_proxy.password;
        }
        http.m_secure = m_service.secure;
        http.m_timeouts = {m_timings.httpConnectMs, m_timings.httpSendMs, m_timings.httpReceiveMs};
        if (!http.Open(kAgent, m_service.host, m_service.port)) {
            Log(RESULT_FATAL, "Failed To Initialize HTTP Communication. Last Error Code: " + std::to_string(errno));
            return false;
        }
        // Streamed, so the check's deadline and the run's stop end it whatever the service sends.
        std::string reply;
        HttpComm::StreamedGet get;
        get.onData = [&reply](const char* data, std::size_t size, long) {
            reply.append(data, size);
            // The chunk is appended before the size is tested, so the reply may pass the limit by
            // one chunk before this returns false.
            return reply.size() <= HttpComm::kDefaultMaxReplyBytes;
        };
        get.keepGoing = [this] { return !IsCut(); };
        if (!http.SendGetStreamed(kConfigurationPath, get) || get.status != 200) {
            if (m_stop.Requested()) return false;  // the user ended the run: nothing to report
            // errno is saved before LogDeadline writes to the log, which may change it.
            const int error = errno;
            const bool cut = IsCut();
            if (cut) LogDeadline("WebService : ", m_timings.webDeadline);
            Log(RESULT_FATAL, "WebService Call Failed. Last Error Code: " + std::to_string(cut ? ETIMEDOUT : error) +
                                  " WebService returned: ");
            return false;
        }
        // The values are stored as received; the download and upload checks test the ones they use
        // before sending anything.
        m_configuration = ReadConfiguration(reply);
        // The download check compares against this size and derives its read limit from it, so it
        // relies on this step having succeeded.
        m_expectedFileSize = kExpectedTestFileBytes;
        Log(RESULT_DEBUG, "Calling WebService : COMPLETE");
        return true;
    } catch (...) {
        Log(RESULT_FATAL, "An Unknown Error Occured. Last Error Code: " + std::to_string(errno));
        return false;
    }
}

bool DiagnosticChecks::ProxyValuesUsable()
{
    // Unused proxy values are not sent, so they are not tested either.
    if (!m_proxy.use) return true;
    for (const std::string* text : {&m_proxy.host, &m_proxy.port, &m_proxy.user, &m_proxy.password})
        if (!IsRequestLineSafe(*text)) {
            Log(RESULT_ERROR, std::string(kDownload) + "The proxy settings hold a control character: nothing sent.\n");
            return false;
        }
    return true;
}

bool DiagnosticChecks::DownloadValuesUsable()
{
    const auto& c = m_configuration;
    int port = 0;
    // The chain stops at the first unusable value: if both host and port are bad, the message
    // names the host. The parsed port is not used further, since the connection takes the text.
    const char* refused = !LooksLikeGuid(c.socketGuid)                       ? "socketGuid"
                          : !IsDottedIpv4(c.downloadSocketHost)              ? "downloadSocketHost"
                          : !platform::ParsePort(c.downloadSocketPort, port) ? "downloadSocketPort"
                          : !IsPlainFileName(c.fileName)                     ? "fileName"
                                                                             : nullptr;
    if (refused)
        Log(RESULT_ERROR, std::string(kDownload) + "The web service's " + refused + " is not usable: nothing sent.\n");
    // The proxy is tested only after the service's values pass, so one refusal is logged, not two.
    return !refused && ProxyValuesUsable();
}

bool DiagnosticChecks::UploadValuesUsable()
{
    const auto& c = m_configuration;
    int port = 0;
    // No file name or proxy value is tested here: the upload request carries no name from the
    // service, and the upload connects directly to its host.
    const char* refused = !LooksLikeGuid(c.socketGuid)                     ? "socketGuid"
                          : !IsDottedIpv4(c.uploadSocketHost)              ? "uploadSocketHost"
                          : !platform::ParsePort(c.uploadSocketPort, port) ? "uploadSocketPort"
                                                                           : nullptr;
    if (refused)
        Log(RESULT_ERROR, std::string(kUpload) + "The web service's " + refused + " is not usable: nothing sent.\n");
    return !refused;
}

std::string DiagnosticChecks::BuildDownloadRequest() const
{
    // Nothing is escaped here. The request stays well formed because DownloadValuesUsable has
    // limited the guid to hex digits, dashes and braces and kept markup out of the file name.
    return "<downloadAsset><agentToken>" + m_configuration.socketGuid +
           "</agentToken><metaTypeID>2431</metaTypeID><filename>" + m_configuration.fileName +
           "</filename><fileOffset>0.00</fileOffset><fileLocationID>0</fileLocationID><product>4</product>"
           "<environment>MUSIC</environment></downloadAsset>";
}

// `dataSize` is the caller's block size: 65536 for the first connection, and the size of the block
// that failed for a restart.
std::string DiagnosticChecks::BuildUploadRequest(int dataSize, std::int64_t fileSize) const
{
    return "<uploadAsset><agentToken>" + m_configuration.socketGuid + "</agentToken><uploadGUID>" + CreateGuidText() +
           "</uploadGUID><assetGUID>" + CreateGuidText() +
           "</assetGUID><fileOffset>0.00</fileOffset><extension>.txt</extension><fileSize>" + std::to_string(fileSize) +
           "</fileSize><dataSize>" + std::to_string(dataSize) + "</dataSize></uploadAsset>";
}

bool DiagnosticChecks::ConnectDownloadService(const std::string& request)
{
    CloseConnection();
    ConnectionSettings route;
    route.protocol = kSocketProtocol;
    route.host = m_service.host;
    if (m_proxy.use) {
        route.proxy_host = m_proxy.host;
        route.proxy_port = m_proxy.port;
        route.proxy_user = m_proxy.user;
        route.proxy_pwd = m_proxy.password;
    }
    // A proxy counts only with both host and port; if either is empty, the connection goes
    // straight to the download host even with the box ticked.
    bool viaProxy = m_proxy.use && !m_proxy.host.empty() && !m_proxy.port.empty();
    std::string line =
        BuildSocketRequestLine(route, m_configuration.downloadSocketHost, m_configuration.downloadSocketPort, request);
    auto peer =
        viaProxy ? platform::ResolvePeer(m_proxy.host, m_proxy.port, true)
                 : platform::ResolvePeer(m_configuration.downloadSocketHost, m_configuration.downloadSocketPort, false);
    if (!peer || !Connect(*peer)) {
        Log(RESULT_FATAL, std::string(kDownload) + "Unable to connect to server " + std::to_string(errno) + "\n");
        return false;
    }
    SetSocketTimeouts(m_socket, m_timings.receive);
    // A failed send is not logged here. The caller reports it, either with the masked request or
    // as a failed restart.
    if (!platform::SendAll(m_socket, line)) {
        CloseConnection();
        return false;
    }
    return true;
}

bool DiagnosticChecks::TestDownloadService()
{
    BeginCheck(m_timings.socketDeadline);
    if (!DownloadValuesUsable()) return false;
    std::string request = BuildDownloadRequest();
    if (!ConnectDownloadService(request)) {
        // The guid serves as the agent token, so it is masked before the request reaches the
        // result log.
        Log(RESULT_FATAL,
            std::string(kDownload) + "Message Format " + MaskAgentToken(request, m_configuration.socketGuid) + "\n");
        return false;
    }
    // O_EXCL makes the open fail if the file exists, so bytes of an earlier run are never appended
    // to. The test file therefore has to be gone before this check starts.
    int fd = open(m_testFile.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        CloseConnection();
        return false;
    }
    std::int64_t total = 0;
    std::vector<char> buffer(kDownloadBufferBytes);
    bool closedByService = false;
    int error = 0;
    // With 25 bytes expected this is 25 + 4096 = 4121.
    const std::int64_t readLimit = m_expectedFileSize + kDownloadReadMargin;
    for (;;) {
        if (total >= readLimit) {
            Log(RESULT_ERROR, std::string(kDownload) + "The service sent more than the " +
                                  std::to_string(m_expectedFileSize) + " bytes of the test file: reading stopped.\n");
            break;
        }
        // The last read is trimmed to what remains, so the total can reach the limit but not pass
        // it.
        const auto want = static_cast<size_t>(std::min<std::int64_t>(buffer.size(), readLimit - total));
        ssize_t n = recv(m_socket, buffer.data(), want, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n > 0) {
            if (!platform::WriteAll(fd, buffer.data(), static_cast<size_t>(n))) {
                error = errno;
                break;
            }
            total += n;
            continue;
        }
        // Zero means the service closed its side in order; a negative result, such as a receive
        // timeout, keeps its errno for the message.
        closedByService = n == 0;
        error = n == 0 ? 0 : errno;
        break;
    }
    if (IsCut()) {  // a cut connection reads as closed: neither the service's close nor a failure
        LogDeadline(kDownload, m_timings.socketDeadline);
        CloseConnection();
        close(fd);
        return false;
    }
    // Both conditions are needed. All 25 bytes followed by a connection left open end in a receive
    // timeout and count as a failure, as does a close after 24.
    if (closedByService && total == m_expectedFileSize) {
        CloseConnection();
        close(fd);
        return true;
    }
    Log(RESULT_ERROR, std::string(kDownload) + "DlgDownload: recv failed " + std::to_string(error) + "\n");
    CloseConnection();
    bool restarted = false;
    // The new connections do not resume the transfer; they only sort out the cause. If the service
    // can be reached again, the file is reported as not available, otherwise the restart is
    // reported as failed. The check fails either way.
    for (int attempt = 0; attempt < kRestartAttempts && !restarted && !IsCut(); ++attempt) {
        restarted = ConnectDownloadService(BuildDownloadRequest());
        Pause(m_timings.restartPause);
    }
    if (IsCut())
        LogDeadline(kDownload, m_timings.socketDeadline);
    else if (restarted)
        Log(RESULT_ERROR,
            std::string(kDownload) + "DlgDownload: File Not Available: " + m_configuration.fileName + "\n");
    else
        Log(closedByService ? RESULT_FATAL : RESULT_ERROR,
            std::string(kDownload) + "DlgDownload: Unable to restart download: " + std::to_string(errno) + "\n");
    CloseConnection();
    close(fd);
    return false;
}

bool DiagnosticChecks::ExchangeUploadRequest(const std::string& message, std::int64_t& offset)
{
    auto block = MakeUploadRequestBlock(message);
    if (!block) {
        Log(RESULT_ERROR, std::string(kUpload) + "The request does not fit its block: nothing sent.\n");
        CloseConnection();
        return false;
    }
    // The same block is sent up to three times, but only while complete replies come back that are
    // not accepted. A failed send or an incomplete reply ends the loop at once.
    for (int send = 0; send < kRequestSends; ++send) {
        std::string reply;
        if (!platform::SendAll(m_socket, *block) || ReadSingleConnectionReply(m_socket, reply) != ReplyRead::Complete)
            break;
        if (IsUploadReplyAccepted(reply)) {
            // `offset` is written only for an accepted reply, and the connection then stays open
            // for the file data. The failure paths close it.
            offset = UploadReplyOffset(reply);
            return true;
        }
    }
    CloseConnection();
    return false;
}

bool DiagnosticChecks::ConnectUploadService(const std::string& request, std::int64_t& offset)
{
    CloseConnection();
    std::string message = BuildUploadPostLine(kSocketProtocol, m_configuration.uploadSocketHost,
                                              m_configuration.uploadSocketPort, request);
    auto peer = platform::ResolvePeer(m_configuration.uploadSocketHost, m_configuration.uploadSocketPort, false);
    // The peer is tested first because Connect dereferences it; the request goes out only once the
    // connection stands.
    if (!peer || !Connect(*peer)) {
        Log(RESULT_ERROR, std::string(kUpload) + "Unable to connect to server " + std::to_string(errno) + "\n");
        return false;
    }
    SetSocketTimeouts(m_socket, m_timings.receive);
    return ExchangeUploadRequest(message, offset);
}

bool DiagnosticChecks::SendFileFrom(int fd, std::int64_t fileSize)
{
    std::int64_t offset = 0;
    std::vector<char> block(kUploadBlockBytes);
    // Sends blocks of at most 65536 bytes: the 25-byte test file goes in one, while 150000 bytes
    // would take 65536, 65536 and 18928. An empty file sends nothing and succeeds.
    while (offset < fileSize) {
        auto size = static_cast<size_t>(std::min<std::int64_t>(kUploadBlockBytes, fileSize - offset));
        // Reading at an explicit offset means a restart can move the position without a seek. A
        // short read means the file no longer has the size announced in the request.
        ssize_t got = pread(fd, block.data(), size, offset);
        if (got != static_cast<ssize_t>(size)) {
            Log(RESULT_ERROR, std::string(kUpload) + "The test file changed while it was sent.\n");
            return false;
        }
        if (platform::SendAll(m_socket, std::string(block.data(), size))) {
            offset += static_cast<std::int64_t>(size);
            continue;
        }
        Log(RESULT_ERROR, std::string(kUpload) + "recv failed " + std::to_string(errno) + "\n");
        CloseConnection();
        bool restarted = false;
        std::int64_t acknowledged = 0;
        for (int attempt = 0; attempt < kRestartAttempts && !restarted && !IsCut(); ++attempt) {
            restarted = ConnectUploadService(BuildUploadRequest(static_cast<int>(size), fileSize), acknowledged);
            Pause(m_timings.restartPause);
        }
        if (!restarted) {
            Log(RESULT_ERROR, std::string(kUpload) + "Unable to restart upload: " + std::to_string(errno) + "\n");
            return false;
        }
        // The offset comes from the service, so it is held to 0 through fileSize before it steers
        // the reads. A value equal to fileSize is valid and ends the loop: nothing is left to
        // send.
        if (acknowledged < 0 || acknowledged > fileSize) {
            Log(RESULT_ERROR, std::string(kUpload) + "The service's offset " + std::to_string(acknowledged) +
                                  " lies outside the file.\n");
            return false;
        }
        // The service decides where sending goes on, which may be before or after the block that
        // failed.
        offset = acknowledged;
    }
    return true;
}

bool DiagnosticChecks::TestUploadService()
{
    BeginCheck(m_timings.socketDeadline);
    const bool passed = RunUploadCheck();
    // The deadline is reported here once, for whichever step of RunUploadCheck was cut; a stopped
    // run logs nothing.
    if (!passed && IsCut()) LogDeadline(kUpload, m_timings.socketDeadline);
    return passed;
}

bool DiagnosticChecks::RunUploadCheck()
{
    if (!UploadValuesUsable()) return false;
    std::int64_t fileSize = GetFileSize64(m_testFile);
    std::int64_t ignoredOffset = 0;  // the transfer always starts at 0
    if (!ConnectUploadService(BuildUploadRequest(kUploadBlockBytes, fileSize), ignoredOffset)) {
        Log(RESULT_FATAL, std::string(kUpload) + "Unable to connect to the Upload Service.\n");
        return false;
    }
    const platform::InputFile file(m_testFile);
    std::string localDigest;
    // The local digest is taken before the first block is sent, so hashing does not hold up the
    // transfer midway.
    if (file.fd() < 0 || !platform::Md5HexOfFile(m_testFile, localDigest)) {
        Log(RESULT_FATAL, std::string(kUpload) + "Unable to open the file for reading.\n");
        CloseConnection();
        return false;
    }
    // The order matters: the service's digest is read only after the whole file was sent, and a
    // failed send skips a reply that would not come.
    const bool passed = SendFileFrom(file.fd(), fileSize) && DigestsMatch(ReadUploadDigest(m_socket), localDigest);
    CloseConnection();
    return passed;
}

}  // namespace plenk::diag
