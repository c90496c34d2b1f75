#include "upload/transfer/AwardSocketSender.h"

#include "core/log/Log.h"
#include "core/transfer/SingleConnectionUpload.h"
#include "platform/crypto/Md5.h"
#include "platform/net/SocketIo.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace plenk {
namespace {

#define AS_LOCATION PLENK_LOCATION("DlgUploadProgress")

constexpr int kRequestSends = 5;
constexpr int kReconnectAttempts = 5;

}  // namespace

bool UsesNonProcessServer(int metaTypeId)
{
    return metaTypeId == 2432 || metaTypeId == 13 || metaTypeId == 2431 || metaTypeId == 14;
}

AwardSocketSender::AwardSocketSender(AwardSocketTarget target, AwardSocketTimings timings, ProgressFn progress)
    : m_target(std::move(target)), m_timings(timings), m_progress(std::move(progress))
{
}

AwardSocketSender::~AwardSocketSender() { Close(); }

void AwardSocketSender::Close()
{
    if (m_socket >= 0) platform::CloseSocket(m_socket);
}

std::string AwardSocketSender::Request(const std::string& assetGuid, std::int64_t offset,
                                       const std::string& extension, std::int64_t size) const
{
    return BuildUploadAssetXml(m_target.agentToken, m_target.uploadGuid, assetGuid, offset, extension, size,
                               kUploadBlockSize);
}

bool AwardSocketSender::ExchangeAwardRequest(const std::string& message, std::int64_t& offset)
{
    auto block = MakeUploadRequestBlock(message);
    if (!block) {
        // A longer text would overrun the fixed block the service reads.
        WriteLogError("SendFileOverSocket: the request of " + std::to_string(message.size()) +
                          " bytes does not fit its 2048-byte block: nothing sent\n",
                      AS_LOCATION);
        Close();
        return false;
    }
    for (int send = 0; send < kRequestSends; ++send) {
        std::string reply;
        if (!platform::SendAll(m_socket, *block)) {
            WriteLogError("SendFileOverSocket: send failed " + std::to_string(errno) + "\n", AS_LOCATION);
            break;
        }
        auto read = ReadSingleConnectionReply(m_socket, reply);
        if (read != ReplyRead::Complete) {
            WriteLogError("SendFileOverSocket: recv failed " + std::to_string(errno) + "\n", AS_LOCATION);
            break;
        }
        if (IsUploadReplyAccepted(reply)) {
            offset = UploadReplyOffset(reply);
            return true;
        }
        WriteLogError("SendFileOverSocket: Unexpected Reply: " + MaskedRequestText(reply, m_target.agentToken) + "\n",
                      AS_LOCATION);
    }
    Close();
    return false;
}

bool AwardSocketSender::ConnectAwardSocket(const std::string& request, std::int64_t& offset)
{
    Close();
    auto peer = platform::ResolvePeer(m_target.host, m_target.port, true);
    if (peer) m_socket = platform::ConnectWithTimeout(*peer, m_timings.connect);
    if (m_socket < 0) {
        WriteLogError("ConnectAwardSocket: Unable to connect to server " + m_target.host + ":" + m_target.port + " " +
                          std::to_string(errno) + "\n",
                      AS_LOCATION);
        return false;
    }
    SetSocketTimeouts(m_socket, m_timings.receive);
    std::string message = BuildUploadPostLine(m_target.protocol, m_target.host, m_target.port, request);
    WriteLogDebug("ConnectAwardSocket: Sending Message: " + MaskedRequestText(message, m_target.agentToken),
                  AS_LOCATION);
    return ExchangeAwardRequest(message, offset);
}

bool AwardSocketSender::SendFrom(int fd, std::int64_t size, const std::string& assetGuid,
                                 const std::string& extension)
{
    std::int64_t offset = 0;
    if (!ConnectAwardSocket(Request(assetGuid, 0, extension, size), offset)) return false;
    std::vector<char> block(static_cast<size_t>(kUploadBlockSize));
    auto lastReport = std::chrono::steady_clock::now();
    int reconnects = 0;
    for (;;) {
        if (offset < 0 || offset > size) {
            WriteLogError("SendFileOverSocket: the service's offset " + std::to_string(offset) +
                              " lies outside the file\n",
                          AS_LOCATION);
            Close();
            return false;
        }
        if (offset == size) return true;
        auto want = static_cast<size_t>(std::min<std::int64_t>(kUploadBlockSize, size - offset));
        ssize_t got = pread(fd, block.data(), want, offset);
        if (got != static_cast<ssize_t>(want)) {
            WriteLogError("SendFileOverSocket: the file could not be read at " + std::to_string(offset) + "\n",
                          AS_LOCATION);
            Close();
            return false;
        }
        if (platform::SendAll(m_socket, std::string(block.data(), want))) {
            offset += static_cast<std::int64_t>(want);
            auto now = std::chrono::steady_clock::now();
            if (m_progress && (now - lastReport >= std::chrono::seconds(1) || offset == size)) {
                m_progress(offset, size);
                lastReport = now;
            }
            continue;
        }
        WriteLogError("SendFileOverSocket: send failed " + std::to_string(errno) + " at " + std::to_string(offset) +
                          "\n",
                      AS_LOCATION);
        bool restarted = false;
        while (!restarted && reconnects < kReconnectAttempts) {
            ++reconnects;
            std::this_thread::sleep_for(m_timings.restartPause);
            restarted = ConnectAwardSocket(Request(assetGuid, offset, extension, size), offset);
        }
        if (!restarted) {
            WriteLogError("SendFileOverSocket: Unable to restart upload\n", AS_LOCATION);
            return false;
        }
    }
}

bool AwardSocketSender::SendFileOverSocket(const std::string& path, const std::string& assetGuid)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    std::string localDigest;
    if (fd < 0 || fstat(fd, &info) != 0 || !platform::Md5HexOfFile(path, localDigest)) {
        WriteLogError("SendFileOverSocket: Unable to open " + path + " for reading\n", AS_LOCATION);
        if (fd >= 0) close(fd);
        return false;
    }
    bool sent = SendFrom(fd, static_cast<std::int64_t>(info.st_size), assetGuid, UploadExtension(path));
    close(fd);
    if (!sent) return false;
    // Read until 32 characters with the receive time-out: a close or a short
    // digest counts as a mismatch.
    std::string serverDigest = ReadUploadDigest(m_socket);
    Close();
    if (!DigestsMatch(serverDigest, localDigest)) {
        WriteLogError("SendFileOverSocket: MD5 mismatch: server '" + serverDigest + "', file '" + localDigest + "'\n",
                      AS_LOCATION);
        return false;
    }
    return true;
}

}  // namespace plenk
