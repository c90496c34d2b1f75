/*
 * Sends one file over a raw socket: a request block goes out, the reply names the offset to start
 * from, the bytes follow on the same connection, and a digest read back at the end decides
 * success. SendFileOverSocket opens the file and hands it to SendFrom, which connects through
 * ConnectAwardSocket and ExchangeAwardRequest and does so again when a block fails to go out. They
 * share m_socket, so it must stay open from the accepted request until the digest is read. The
 * cancel hook is asked between steps and handed to the connect, send and receive calls.
 */
#include "upload/transfer/AwardSocketSender.h"

#include "core/log/Log.h"
#include "core/transfer/SingleConnectionUpload.h"
#include "platform/net/SocketIo.h"
#include "upload/transfer/ListedFile.h"
#include "upload/transfer/TransferLogLocation.h"

#include <algorithm>
#include <cerrno>
#include <thread>
#include <unistd.h>
#include <vector>

namespace plenk {
namespace {

// Tries of one request on one connection: a refused reply uses one up, while a failed send or
// receive ends them at once.
constexpr int kRequestSends = 5;
// Counted over the whole file, not per drop: if the first drop takes three re-connections, two are
// left for later ones.
constexpr int kReconnectAttempts = 5;

}  // namespace

// An ID outside these four, 15 for instance, gives false and leaves the file on the ordinary
// upload server.
bool UsesNonProcessServer(int metaTypeId)
{
    return metaTypeId == 2432 || metaTypeId == 13 || metaTypeId == 2431 || metaTypeId == 14;
}

AwardSocketSender::AwardSocketSender(AwardSocketTarget target, AwardSocketTimings timings, AwardSocketHooks hooks)
    : m_target(std::move(target)), m_timings(timings), m_hooks(std::move(hooks))
{
}

AwardSocketSender::~AwardSocketSender() { Close(); }

void AwardSocketSender::Close()
{
    if (m_socket >= 0) platform::CloseSocket(m_socket);
}

// The offset is where sending should resume: 0 on the first connection, the end of the last block
// sent in full on a re-connection.
std::string AwardSocketSender::Request(const std::string& assetGuid, std::int64_t offset, const std::string& extension,
                                       std::int64_t size) const
{
    return BuildUploadAssetXml(m_target.agentToken, m_target.uploadGuid, assetGuid, offset, extension, size,
                               kUploadBlockSize);
}

// Needs the socket ConnectAwardSocket opened. `offset` is written just on acceptance, so after
// Failed or Cancelled the caller still holds its own value.
AwardSocketResult AwardSocketSender::ExchangeAwardRequest(const std::string& message, std::int64_t& offset)
{
    auto block = MakeUploadRequestBlock(message);
    if (!block) {
        // A longer text would overrun the fixed block the service reads.
        WriteLogError("SendFileOverSocket: the request of " + std::to_string(message.size()) +
                          " bytes does not fit its 2048-byte block: nothing sent\n",
                      UploadProgressLocation());
        Close();
        return AwardSocketResult::Failed;
    }
    for (int send = 0; send < kRequestSends; ++send) {
        if (Cancelled()) {
            Close();
            return AwardSocketResult::Cancelled;
        }
        std::string reply;
        if (!platform::SendAll(m_socket, *block, [this] { return Cancelled(); })) {
            // SendAll also gives false when the hook stops it, so the hook is asked again to tell
            // a cancel from a lost connection.
            if (Cancelled()) {
                Close();
                return AwardSocketResult::Cancelled;
            }
            WriteLogError("SendFileOverSocket: send failed " + std::to_string(errno) + "\n", UploadProgressLocation());
            // Part of the fixed block may have gone out, so a resend on this connection could not
            // line up with what the service reads.
            break;
        }
        auto read = ReadSingleConnectionReply(m_socket, reply, kAwardReplyPieceBytes, [this] { return Cancelled(); });
        if (read == ReplyRead::Cancelled) {
            Close();
            return AwardSocketResult::Cancelled;
        }
        if (read != ReplyRead::Complete) {
            WriteLogError("SendFileOverSocket: recv failed " + std::to_string(errno) + "\n", UploadProgressLocation());
            break;
        }
        if (IsUploadReplyAccepted(reply)) {
            offset = UploadReplyOffset(reply);
            return AwardSocketResult::Succeeded;
        }
        WriteLogError("SendFileOverSocket: Unexpected Reply: " + MaskedRequestText(reply, m_target.agentToken) + "\n",
                      UploadProgressLocation());
    }
    Close();
    return AwardSocketResult::Failed;
}

AwardSocketResult AwardSocketSender::ConnectAwardSocket(const std::string& request, std::int64_t& offset)
{
    Close();
    auto peer = platform::ResolvePeer(m_target.host, m_target.port, true);
    if (peer) m_socket = platform::ConnectWithTimeout(*peer, m_timings.connect, [this] { return Cancelled(); });
    if (m_socket < 0) {
        if (Cancelled()) return AwardSocketResult::Cancelled;
        WriteLogError("ConnectAwardSocket: Unable to connect to server " + m_target.host + ":" + m_target.port + " " +
                          std::to_string(errno) + "\n",
                      UploadProgressLocation());
        return AwardSocketResult::Unreachable;
    }
    // Set before the request goes out, so the wait for its reply is already limited.
    SetSocketTimeouts(m_socket, m_timings.receive);
    std::string message = BuildUploadPostLine(m_target.protocol, m_target.host, m_target.port, request);
    WriteLogDebug("ConnectAwardSocket: Sending Message: " + MaskedRequestText(message, m_target.agentToken),
                  UploadProgressLocation());
    return ExchangeAwardRequest(message, offset);
}

// `offset` is the one record of the position: each accepted request sets it and each block sent in
// full moves it on. A 10-byte file acknowledged at 4 is read from byte 4 for the remaining 6 (if a
// block holds that many), then offset 10 equals the size and the loop ends.
AwardSocketResult AwardSocketSender::SendFrom(int fd, std::int64_t size, const std::string& assetGuid,
                                              const std::string& extension)
{
    std::int64_t offset = 0;
    auto connected = ConnectAwardSocket(Request(assetGuid, 0, extension, size), offset);
    // A first request that was never accepted counts as Unreachable, which keeps Failed for
    // trouble with the file, the offset or the digest.
    if (connected == AwardSocketResult::Failed) return AwardSocketResult::Unreachable;
    if (connected != AwardSocketResult::Succeeded) return connected;
    std::vector<char> block(static_cast<size_t>(kUploadBlockSize));
    auto lastReport = std::chrono::steady_clock::now();
    int reconnects = 0;
    for (;;) {
        // Checked in each round because a re-connection can bring a new offset; one beyond the
        // size would make the count below negative, and huge once cast.
        if (offset < 0 || offset > size) {
            WriteLogError(
                "SendFileOverSocket: the service's offset " + std::to_string(offset) + " lies outside the file\n",
                UploadProgressLocation());
            Close();
            return AwardSocketResult::Failed;
        }
        // Also true at once for an empty file, or when the service already holds every byte. The
        // socket stays open for the digest.
        if (offset == size) return AwardSocketResult::Succeeded;
        if (Cancelled()) {
            Close();
            return AwardSocketResult::Cancelled;
        }
        auto want = static_cast<size_t>(std::min<std::int64_t>(kUploadBlockSize, size - offset));
        // pread takes the position itself, so a restart at an earlier offset needs no seek. A
        // short count means the file ended before its expected size and fails the send.
        ssize_t got = pread(fd, block.data(), want, offset);
        if (got != static_cast<ssize_t>(want)) {
            WriteLogError("SendFileOverSocket: the file could not be read at " + std::to_string(offset) + "\n",
                          UploadProgressLocation());
            Close();
            return AwardSocketResult::Failed;
        }
        if (platform::SendAll(m_socket, block.data(), want, [this] { return Cancelled(); })) {
            offset += static_cast<std::int64_t>(want);
            auto now = std::chrono::steady_clock::now();
            if (m_hooks.progress && (now - lastReport >= std::chrono::seconds(1) || offset == size)) {
                m_hooks.progress(offset, size);
                lastReport = now;
            }
            continue;
        }
        // A cancel cut the send, or came while it failed: no new connection starts.
        if (Cancelled()) {
            Close();
            return AwardSocketResult::Cancelled;
        }
        WriteLogError(
            "SendFileOverSocket: send failed " + std::to_string(errno) + " at " + std::to_string(offset) + "\n",
            UploadProgressLocation());
        auto restarted = AwardSocketResult::Failed;
        // Each round costs one re-connection, whether it ends Unreachable or Failed. With none
        // left the loop is not entered, `restarted` stays Failed and the send ends below.
        while (restarted != AwardSocketResult::Succeeded && reconnects < kReconnectAttempts) {
            ++reconnects;
            std::this_thread::sleep_for(m_timings.restartPause);
            if (Cancelled()) return AwardSocketResult::Cancelled;
            // The request names the old offset; acceptance then overwrites it with the service's,
            // which may differ.
            restarted = ConnectAwardSocket(Request(assetGuid, offset, extension, size), offset);
            if (restarted == AwardSocketResult::Cancelled) return restarted;
        }
        if (restarted != AwardSocketResult::Succeeded) {
            WriteLogError("SendFileOverSocket: Unable to restart upload\n", UploadProgressLocation());
            return AwardSocketResult::Unreachable;
        }
    }
}

AwardSocketResult AwardSocketSender::SendFileOverSocket(const std::string& path, const std::string& assetGuid,
                                                        const std::string& md5, std::int64_t listedSize)
{
    AwardSocketResult sent = AwardSocketResult::Failed;
    {
        const ListedFile file(path, listedSize);
        // Stored before the open is checked, so Changed() also answers after the failure return
        // below.
        m_changed = file.Changed();
        if (file.fd() < 0) {
            WriteLogError("SendFileOverSocket: Unable to open " + path + " for reading: " + file.Problem() + "\n",
                          UploadProgressLocation());
            return AwardSocketResult::Failed;
        }
        sent = SendFrom(file.fd(), file.size(), assetGuid, UploadExtension(path));
    }
    if (sent != AwardSocketResult::Succeeded) return sent;
    if (Cancelled()) {
        Close();
        return AwardSocketResult::Cancelled;
    }
    if (m_hooks.verifying) m_hooks.verifying();
    // Read until 32 characters with the receive time-out: a close or a short
    // digest counts as a mismatch.
    std::string serverDigest = ReadUploadDigest(m_socket, [this] { return Cancelled(); });
    Close();
    // A cancel can cut the digest short, so it is asked about before the comparison would report a
    // mismatch.
    if (Cancelled()) return AwardSocketResult::Cancelled;
    if (!DigestsMatch(serverDigest, md5)) {
        WriteLogError("SendFileOverSocket: MD5 mismatch: server '" + serverDigest + "', file '" + md5 + "'\n",
                      UploadProgressLocation());
        return AwardSocketResult::Failed;
    }
    return AwardSocketResult::Succeeded;
}

}  // namespace plenk
