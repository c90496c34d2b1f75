#include "upload/transfer/SocketUploadThread.h"

#include "core/log/Log.h"
#include "core/settings/ConnectionSettings.h"
#include "core/transfer/DownloadAssetRequest.h"
#include "core/util/Utility.h"
#include "platform/crypto/BackgroundFileMd5.h"
#include "platform/net/SocketIo.h"
#include "platform/text/AsciiCase.h"
#include "upload/transfer/ListedFile.h"
#include "upload/transfer/SocketCommitXml.h"
#include "upload/transfer/TransferLogLocation.h"
#include "upload/transfer/UploadProgress.h"

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace plenk {
namespace {

constexpr int kReconnectAttempts = 5;
constexpr int kResendAttempts = 5;
constexpr char kPrefix[] = "PLENK Upload: SOCKET: ";

void Debug(const std::string& text) { WriteLogDebug(kPrefix + text, UploadProgressLocation()); }
void Error(const std::string& text) { WriteLogError(text, UploadProgressLocation()); }

constexpr std::int64_t kReadBatch = 16 * kUploadBlockSize;

// What the failed receive returned, as its log line gives it: 0 when the
// service closed the connection, -1 for an error, a time-out or a reply
// without an end.
int ReceiveResult(ReplyReceipt receipt) { return receipt == ReplyReceipt::Closed ? 0 : -1; }

// What tells a file rewritten or replaced since it was read apart.
struct FileVersion {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = -1;
    timespec modified{};
    bool operator==(const FileVersion& other) const
    {
        return device == other.device && inode == other.inode && size == other.size &&
               modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
    }
};

FileVersion FileVersionOf(const struct stat& info) { return {info.st_dev, info.st_ino, info.st_size, info.st_mtim}; }

// kExchangeUnanswered: a commit went out and its answer did not come.
enum ExchangeResult { kExchangeFailed = 0, kExchangeAccepted = 1, kExchangeReceiveFailed = 6, kExchangeUnanswered = 7 };
enum DataResult { kDataFailed = 0, kDataSent = 1, kDataReconnectFailed = 2, kDataCancelled = 4 };

// One file's upload over the message and data connections.
class SocketFileUpload final {
public:
    SocketFileUpload(UploadProgress& progress, const SocketUploadTimings& timings, int index)
        : m_progress(progress),
          m_settings(progress.Settings()),
          m_timings(timings),
          m_index(index),
          m_path(progress.Arrays().FilePaths[index]),
          m_extension(UploadExtension(m_path)),
          m_assetGuid(CreateGuidText()),
          m_protocol(GetConnectionSettings().protocol)
    {
        // The size announced is the one listed; a file that is no longer so fails when it is opened.
        struct stat info {};
        m_size = progress.Arrays().FileSizes[index];
        if (m_size < 0 && stat(m_path.c_str(), &info) == 0) m_size = info.st_size;
    }
    ~SocketFileUpload() { CloseBoth(); }
    SocketFileUpload(const SocketFileUpload&) = delete;
    SocketFileUpload& operator=(const SocketFileUpload&) = delete;

    // An unexpected error fails the file; the upload goes on.
    void Run();

private:
    void Upload();
    std::string Token() const { return m_settings.agent_token; }
    std::string Masked(const std::string& text) const { return MaskedRequestText(text, Token()); }
    std::string UploadAssetXml(std::int64_t offset, std::int64_t dataSize) const
    {
        return BuildUploadAssetXml(Token(), m_progress.UploadGuid(), m_assetGuid, offset, m_extension, m_size,
                                   dataSize);
    }

    // What a wait asks to learn of the user's cancel.
    std::function<bool()> CancelCheck() const
    {
        return [this] { return m_progress.CancelRequested(); };
    }
    // `cutByCancel`: the user's cancel ends the attempt (m_cut then holds).
    // `timeout`: the attempt's own limit (the connect time-out when not given).
    bool Connect(int& sock, const std::string& port, const char* name, bool cutByCancel = true,
                 std::chrono::milliseconds timeout = {});
    void CloseBoth();
    bool Send(const std::string& fragment);
    // `timeout`: how long the reply is awaited (the receive time-out when not given).
    int Exchange(int kind, const std::string& fragment, UploadReply& reply, std::chrono::milliseconds timeout = {});
    int Verify(const std::string& fragment);
    int ExchangeWithResends(int kind, const std::string& fragment, UploadReply& reply);
    int SendData();
    int SendFileBytes(int fd);
    bool StillTheSentVersion() const;
    bool Reconnect(std::int64_t& position, std::int64_t blockSize);
    void Finish(UploadFileState state);
    void Cancel();
    // A step failed: `debugLine` and the file fails, unless the user's cancel
    // cut a connection attempt: then the file is cancelled.
    void StepFailed(const char* debugLine, UploadFileState state = kFileFailed);

    UploadProgress& m_progress;
    const AgentSettings& m_settings;
    const SocketUploadTimings& m_timings;
    const int m_index;
    const std::string m_path, m_extension, m_assetGuid, m_protocol;
    std::int64_t m_size = 0;
    FileVersion m_sentVersion;
    std::string m_localDigest;  // of the bytes read for sending, in file order
    bool m_changed = false;     // no longer the regular file of the size listed
    bool m_cut = false;         // the user's cancel ended a connection attempt
    bool m_opened = false;      // the server accepted the upload's first request
    int m_message = -1;
    int m_data = -1;
};

bool SocketFileUpload::Connect(int& sock, const std::string& port, const char* name, bool cutByCancel,
                               std::chrono::milliseconds timeout)
{
    platform::CloseSocket(sock);
    const auto peer = platform::ResolvePeer(m_settings.upload_socket_host, port, false);
    const auto stop = [this, cutByCancel] { return cutByCancel && m_progress.CancelRequested(); };
    if (peer)
        sock = platform::ConnectWithTimeout(*peer, timeout.count() > 0 ? timeout : m_timings.connectTimeout, stop);
    if (sock < 0) {
        if (stop()) {
            m_cut = true;
            return false;
        }
        Error("PLENK Manager : DlgUploadProgress: Unable to connect to server " +
              std::to_string(peer ? errno : EINVAL) + "\n");
        return false;
    }
    const linger lingerOn{1, 30};
    if (setsockopt(sock, SOL_SOCKET, SO_LINGER, &lingerOn, sizeof lingerOn) != 0)
        Error(std::string("PLENK Manager : setsockopt ") + name + " SO_LINGER failed with error " +
              std::to_string(errno) + "\n");
    const int on = 1;
    if (setsockopt(sock, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) != 0)
        Error(std::string("PLENK Manager : setsockopt ") + name + " SO_KEEPALIVE failed with error " +
              std::to_string(errno) + "\n");
    // A peer that stops reading fails the send within the receive time-out.
    const timeval limit{static_cast<time_t>(m_timings.receiveTimeout.count() / 1000),
                        static_cast<suseconds_t>(m_timings.receiveTimeout.count() % 1000 * 1000)};
    setsockopt(sock, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    return true;
}

// The digest was taken while sending, so the file must still be what was read.
bool SocketFileUpload::StillTheSentVersion() const
{
    struct stat now {};
    return stat(m_path.c_str(), &now) == 0 && FileVersionOf(now) == m_sentVersion;
}

void SocketFileUpload::CloseBoth()
{
    platform::CloseSocket(m_message);
    platform::CloseSocket(m_data);
}

bool SocketFileUpload::Send(const std::string& fragment)
{
    return m_message >= 0 &&
           platform::SendAll(m_message, BuildUploadRequestLine(m_protocol, m_settings.upload_socket_host,
                                                               m_settings.upload_socket_port, fragment));
}

int SocketFileUpload::Exchange(int kind, const std::string& fragment, UploadReply& reply,
                               std::chrono::milliseconds timeout)
{
    WriteLogDebug("SendMessageSocketMessage: Sending Message: " + Masked(fragment) + "\n", UploadProgressLocation());
    // A commit never goes out after the user's cancel.
    if (kind == kRequestCommit && m_progress.CancelRequested()) {
        m_cut = true;
        return kExchangeFailed;
    }
    if (!Send(fragment)) return kExchangeFailed;
    std::string text;
    // A cancel cuts the wait for an opening request's answer at once. A
    // commit's answer is awaited under the receive time-out whatever the user
    // does: the server keeps what it committed, so only its answer tells
    // whether the file is committed. A cancel's own answer is awaited for as
    // long as the caller allows.
    std::function<bool()> cut;
    if (kind == kRequestInitial) cut = CancelCheck();
    const ReplyReceipt receipt =
        ReceiveUploadReply(m_message, timeout.count() > 0 ? timeout : m_timings.receiveTimeout, text, cut);
    if (receipt == ReplyReceipt::Cancelled) {
        // Its answer may still come: the cancel goes out on a new connection, and
        // the server, which may have opened the upload, is told of it.
        platform::CloseSocket(m_message);
        m_opened = true;
        m_cut = true;
        return kExchangeFailed;
    }
    if (receipt != ReplyReceipt::Complete) {
        const int returned = ReceiveResult(receipt);
        Error(std::string(kPrefix) + "Receive message returned " + std::to_string(returned) +
              " WSA Error: " + std::to_string(errno) + "\n");
        return kExchangeReceiveFailed;
    }
    Debug("Received: " + std::to_string(text.size()) + " bytes with message: " + text + ".");
    reply = ReadUploadReply(kind, text);
    if (reply.outcome == UploadReply::Incorrect) {
        Error("SendMessageSocketMessage: Response message incorrect, returned bytes: " + std::to_string(text.size()));
        return kExchangeFailed;
    }
    if (reply.outcome == UploadReply::Refused && reply.errorCode != 0)
        Error("SendMessageSocketMessage: Returned Error Code " + std::to_string(reply.errorCode) +
              " from message: " + platform::Lower(text) + "\n");
    return reply.outcome == UploadReply::Accepted ? kExchangeAccepted : kExchangeFailed;
}

int SocketFileUpload::Verify(const std::string& fragment)
{
    const char* name = "SendMessageSocketValidationMessage: ";
    WriteLogDebug(std::string(name) + "Sending Message: " + Masked(fragment) + "\n", UploadProgressLocation());
    if (!Send(fragment)) return kExchangeFailed;
    std::string text;
    const ReplyReceipt receipt = ReceiveUploadReply(m_message, m_timings.receiveTimeout, text, CancelCheck());
    if (receipt == ReplyReceipt::Cancelled) {
        platform::CloseSocket(m_message);  // its answer may still come: the cancel goes out on a new connection
        m_cut = true;
        return kExchangeFailed;
    }
    if (receipt != ReplyReceipt::Complete) {
        const int returned = ReceiveResult(receipt);
        Error(std::string(kPrefix) + name + "Receive message returned " + std::to_string(returned) +
              " WSA Error: " + std::to_string(errno) + "\n");
        return kExchangeReceiveFailed;
    }
    Debug(std::string(name) + "Server validation returned: " + std::to_string(text.size()) + " with message: " + text +
          ".");
    const std::string serverDigest = ReadVerificationDigest(text);
    if (serverDigest.empty()) return kExchangeFailed;
    Debug(std::string(name) + "Waiting for local validation response....");
    const bool unchanged = StillTheSentVersion();
    if (!unchanged) Error(std::string(kPrefix) + name + "the file changed after it was read for sending.");
    const bool verified = unchanged && !m_localDigest.empty() && DigestsMatch(serverDigest, m_localDigest);
    Debug(std::string(name) + (verified ? "Upload Verified." : "Upload Verification Failed."));
    return verified ? kExchangeAccepted : kExchangeFailed;
}

// A failed receive: the message connection is opened again and the request
// resent, at most 5 times, `retryPause` apart. Once the user cancelled,
// nothing is resent: the file is cancelled instead. A commit is never resent:
// the server may have carried it out, whether or not the user cancelled.
int SocketFileUpload::ExchangeWithResends(int kind, const std::string& fragment, UploadReply& reply)
{
    int result = kind == kRequestVerification ? Verify(fragment) : Exchange(kind, fragment, reply);
    if (kind == kRequestCommit && result == kExchangeReceiveFailed) return kExchangeUnanswered;
    for (int attempt = 1; result == kExchangeReceiveFailed && attempt <= kResendAttempts; ++attempt) {
        if (m_progress.CancelRequested()) {
            m_cut = true;
            return kExchangeFailed;
        }
        std::this_thread::sleep_for(m_timings.retryPause);
        Connect(m_message, m_settings.upload_socket_port, "MessageSocket");
        if (m_cut) return kExchangeFailed;
        Debug("HandleValidationMessageSocketError: Attempting Message Resent " + std::to_string(attempt) + ".");
        result = kind == kRequestVerification ? Verify(fragment) : Exchange(kind, fragment, reply);
        if (result != kExchangeAccepted)
            Error(std::string(kPrefix) + "HandleValidationMessageSocketError: Attempting Message Resent " +
                  std::to_string(attempt) + " reconnection returned error code " + std::to_string(errno));
    }
    return result;
}

// The server's offset and port are checked before they are used.
bool SocketFileUpload::Reconnect(std::int64_t& position, std::int64_t blockSize)
{
    for (int n = 1; n <= kReconnectAttempts; ++n) {
        // No new connection once the user cancelled: the file is cancelled instead.
        if (m_progress.CancelRequested()) {
            m_cut = true;
            return false;
        }
        Debug("Attempting error re-connection " + std::to_string(n));
        const std::string fragment = UploadAssetXml(position, blockSize);
        Debug("Re-connection " + std::to_string(n) + " with messsage " + Masked(fragment));
        if (m_message < 0) Connect(m_message, m_settings.upload_socket_port, "MessageSocket");
        if (m_cut) return false;
        UploadReply reply;
        if (Exchange(kRequestInitial, fragment, reply) != kExchangeAccepted) {
            platform::CloseSocket(m_message);
            Error(std::string(kPrefix) + "Re-connection " + std::to_string(n) +
                  " failed at SendMessageSocketMessage with error code " + std::to_string(errno) + ".");
            continue;
        }
        Debug("Re-connection " + std::to_string(n) + " success. Alocated port ID " + std::to_string(reply.dynamicPort));
        const bool usable = reply.fileOffset >= 0 && reply.fileOffset <= m_size;
        const bool connected = usable && Connect(m_data, std::to_string(reply.dynamicPort), "DataSocket");
        if (m_cut) return false;
        std::this_thread::sleep_for(m_timings.retryPause);
        if (!connected) {
            platform::CloseSocket(m_data);
            Error(std::string(kPrefix) + "Re-connection " + std::to_string(n) + " failed with error code " +
                  std::to_string(errno) + " over port " + std::to_string(reply.dynamicPort));
            continue;
        }
        position = reply.fileOffset;
        return true;
    }
    Error(std::string(kPrefix) + "Reconnection failed due to error code: " + std::to_string(errno));
    return false;
}

// Each batch read from the file feeds both the data connection and the
// digest, which is hashed on a thread of its own while the bytes go out.
int SocketFileUpload::SendFileBytes(int fd)
{
    using Clock = std::chrono::steady_clock;
    struct stat opened {};
    if (fstat(fd, &opened) != 0 || opened.st_size != m_size) {
        Error(std::string(kPrefix) + "SendDataSocketData: the file changed after its size was announced.");
        return kDataFailed;
    }
    m_sentVersion = FileVersionOf(opened);
    posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    platform::BackgroundFileMd5 digest(fd);
    std::int64_t position = 0, bytesSinceRate = 0;
    auto rateStart = Clock::now();
    int result = kDataSent;
    while (result == kDataSent && position < m_size && !m_progress.CancelRequested()) {
        const std::int64_t batchStart = position;
        std::vector<char> batch = digest.Spare();
        batch.resize(static_cast<std::size_t>(std::min(kReadBatch, m_size - position)));
        const ssize_t got = pread(fd, batch.data(), batch.size(), position);
        if (got != static_cast<ssize_t>(batch.size())) {
            Error(std::string(kPrefix) + "SendDataSocketData: the file could not be read whole (it may have shrunk).");
            return kDataFailed;
        }
        const auto cancelled = [this] { return m_progress.CancelRequested(); };
        for (std::int64_t at = 0; at < got && !cancelled();) {
            const std::int64_t blockSize = std::min(kUploadBlockSize, got - at);
            if (!platform::SendAll(m_data, batch.data() + at, static_cast<std::size_t>(blockSize), cancelled)) {
                if (cancelled()) break;  // the cancel cut a send the server was not taking
                Error(std::string(kPrefix) + "SendDataSocketData: recv failed " + std::to_string(errno));
                platform::CloseSocket(m_data);
                if (!Reconnect(position, blockSize)) result = kDataReconnectFailed;
                bytesSinceRate = 0;
                rateStart = Clock::now();
                break;  // the next batch is read from the server's offset
            }
            at += blockSize;
            position += blockSize;
            bytesSinceRate += blockSize;
            m_progress.ShowFilePercent(m_index, static_cast<int>(position * 100 / m_size));
            const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - rateStart).count();
            if (seconds >= 3) {
                m_progress.ShowRate("Transfer Rate: " + std::to_string(bytesSinceRate / 1024 / seconds) + " KB/s");
                m_progress.ShowTimeRemaining(m_size, position, bytesSinceRate, static_cast<double>(seconds));
                bytesSinceRate = 0;
                rateStart = Clock::now();
            }
        }
        digest.Add(batchStart, std::move(batch));
    }
    if (result == kDataSent && !m_progress.CancelRequested()) m_localDigest = digest.FinishHex(m_size);
    return result;
}

int SocketFileUpload::SendData()
{
    if (m_progress.CancelRequested()) return kDataCancelled;
    int result = kDataFailed;
    {
        const ListedFile file(m_path, m_size);
        m_changed = file.Changed();
        if (file.fd() < 0) {
            Error(std::string(kPrefix) + "SendDataSocketData: " + file.Problem());
            return kDataFailed;
        }
        result = SendFileBytes(file.fd());
    }
    if (result != kDataSent) return result;
    if (m_progress.CancelRequested()) {
        m_progress.ShowFilePercent(m_index, 100);
        m_progress.SetFileState(kFileCancelling, m_index);
        return kDataCancelled;
    }
    Debug("Sending ENDMSG...");
    if (!platform::SendAll(m_data, std::string("ENDMSG", 7))) {
        Debug("Sending ENDMSG returned with error code: " + std::to_string(errno) + ".");
        return kDataFailed;
    }
    Debug("Switching data socket to listening and awaiting complete message...");
    char ack[1024];
    const platform::WaitOutcome ready = platform::WaitReadableUnless(m_data, m_timings.receiveTimeout, CancelCheck());
    if (ready == platform::WaitOutcome::Stopped) return kDataCancelled;
    const bool acknowledged = ready == platform::WaitOutcome::Readable && recv(m_data, ack, sizeof ack, 0) > 0;
    if (!acknowledged) {
        Error(std::string(kPrefix) +
              "SendDataSocketData: DataSocket receive message WSA Error: " + std::to_string(errno) + "\n");
        return kDataFailed;
    }
    m_progress.ShowFilePercent(m_index, 100);
    m_progress.SetFileState(kFileVerifying, m_index);
    return kDataSent;
}

void SocketFileUpload::Finish(UploadFileState state)
{
    CloseBoth();
    if (state == kFileFailed && m_changed) state = kFileChanged;
    const bool cancelled = state == kFileCancelled;
    m_progress.SetFileState(state, m_index);
    m_progress.SetFileResult(m_index, cancelled ? kSocketResultCancelled : kSocketResultFailed);
    // A cancelled file is no failure: the window reports the cancel.
    if (!cancelled) m_progress.CountFailure();
    m_progress.ShowResultBalloon(state, m_progress.Arrays().FileTitles[m_index],
                                 m_progress.Arrays().FileArtists[m_index]);
    const std::string ids = m_progress.UploadGuid() + "/" + m_assetGuid;
    const std::string text = state == kFileFailed || state == kFileChanged
                                 ? "Upload of file " + ids + " failed unexpectedly."
                             : state == kFileCancelled     ? "Upload of file " + ids + " was cancelled."
                             : state == kFileCommitRefused ? "Commit of Upload file " + ids + " failed."
                                                           : "Upload of file failed with unknown reason.";
    WriteLogDebug("PLENK Upload: HTTP: " + text, UploadProgressLocation());
}

void SocketFileUpload::Cancel()
{
    // The bytes the server has not taken are dropped: the close never lingers for them.
    platform::AbortSocket(m_data);
    // A server holding the upload is told once, on a new connection when a
    // cut attempt left none; its answer is awaited only briefly and never
    // resent: a silent server must not hold the cancel.
    if (m_opened) {
        bool connected = m_message >= 0;
        if (!connected)
            connected =
                Connect(m_message, m_settings.upload_socket_port, "MessageSocket", false, m_timings.cancelAnswerWait);
        UploadReply reply;
        if (connected &&
            Exchange(kRequestCancel,
                     "<cancelUpload>" + BuildCancelXml(Token(), m_progress.UploadGuid(), m_assetGuid, m_extension) +
                         "</cancelUpload>",
                     reply, m_timings.cancelAnswerWait) != kExchangeAccepted)
            Error(std::string(kPrefix) + "The server did not confirm the cancel of " + m_progress.UploadGuid() + "/" +
                  m_assetGuid + "; the upload is given up all the same.");
    }
    Finish(kFileCancelled);
    Debug("Upload of file " + m_progress.UploadGuid() + "/" + m_assetGuid + ": CANCELLED.");
}

void SocketFileUpload::StepFailed(const char* debugLine, UploadFileState state)
{
    if (m_cut) return Cancel();
    Debug(debugLine);
    Finish(state);
}

void SocketFileUpload::Run()
{
    m_progress.RunFile(
        m_index, [this] { Upload(); }, [this] { Finish(kFileFailed); });
}

void SocketFileUpload::Upload()
{
    m_progress.SetFileState(kFilePreparing, m_index);
    Debug("Start upload of local file path...: " + m_path + ".");
    const std::string first = UploadAssetXml(0, kUploadBlockSize);
    Debug("Upload initial message: " + Masked(first) + ".");
    if (!IsRequestLineSafe(m_path)) {
        Error("DlgUploadProgress: The file's path holds a control character: " + m_path);
        return Finish(kFileFailed);
    }
    if (!Connect(m_message, m_settings.upload_socket_port, "MessageSocket"))
        return StepFailed("ConnectMessageSocket: FAILED.");
    Debug("ConnectMessageSocket: PASSED.");
    UploadReply reply;
    if (ExchangeWithResends(kRequestInitial, first, reply) != kExchangeAccepted)
        return StepFailed("SendMessageSocketMessage: FAILED.");
    Debug("SendMessageSocketMessage: PASSED.");
    m_opened = true;

    m_progress.ShowFileStart(m_index);
    m_progress.ShowCurrentFile(m_progress.Arrays().FileArtists[m_index], m_progress.Arrays().FileTitles[m_index]);
    m_progress.SetFileState(kFileUploading, m_index);
    if (!Connect(m_data, std::to_string(reply.dynamicPort), "DataSocket"))
        return StepFailed("SendDataSocketData: FAILED.");
    Debug("ConnectDataSocket: PASSED.");
    const int sent = SendData();
    if (sent == kDataCancelled) return Cancel();
    if (sent != kDataSent) return StepFailed("ConnectDataSocketData: FAILED.");
    Debug("SendDataSocketData: PASSED.");

    Debug("Calling SendMessageSocketValidationMessage....");
    const std::string verification =
        BuildFileVerificationXml(Token(), m_progress.UploadGuid(), m_assetGuid, m_extension);
    if (ExchangeWithResends(kRequestVerification, verification, reply) != kExchangeAccepted)
        return StepFailed("SendMessageSocketValidationMessage: FAILED.");
    Debug("SendMessageSocketValidationMessage: PASSED.");
    if (m_progress.CancelRequested()) return Cancel();

    m_progress.SetFileState(kFileFinalizing, m_index);
    SocketCommitValues values{m_progress.UploadGuid(),
                              m_assetGuid,
                              m_extension,
                              m_settings.contact_info_xml_upload,
                              m_progress.ReleaseFlag(),
                              m_settings.is_advertising != 0,
                              m_progress.ReleaseTitle()};
    const std::string commit =
        "<commitAsset>" + BuildCommitXml(m_progress.Arrays(), m_index, values) + "</commitAsset>";
    Debug("Generated CommitXML: " + Masked(commit) + ".");
    int committed = kExchangeFailed;
    {
        const UploadProgress::CommitUnderWay underWay(m_progress, m_index);
        committed = ExchangeWithResends(kRequestCommit, commit, reply);
    }
    if (committed == kExchangeUnanswered) {
        CloseBoth();
        return m_progress.CommitUnconfirmed(m_index, m_assetGuid);
    }
    if (committed != kExchangeAccepted)
        return StepFailed("SendMessageSocketMessage: COMMIT: FAILED.", kFileCommitRefused);
    Debug("SendMessageSocketMessage: COMMIT: PASSED.");
    m_progress.SetFileState(kFileUploaded, m_index);
    m_progress.SetFileResult(m_index, kSocketResultUploaded);
    m_progress.ShowResultBalloon(kFileUploaded, m_progress.Arrays().FileTitles[m_index],
                                 m_progress.Arrays().FileArtists[m_index]);
    CloseBoth();
    Debug("Upload of file " + m_progress.UploadGuid() + "/" + m_assetGuid + " completed.");
}

}  // namespace

void SocketUploadThread(UploadProgress& progress, SocketUploadTimings timings)
{
    for (int i = 0; i < progress.FileCount(); ++i) {
        progress.SetCurrentFile(i);
        if (progress.CancelledBeforeStart(i, kSocketResultCancelled)) continue;
        SocketFileUpload(progress, timings, i).Run();
    }
}

}  // namespace plenk
