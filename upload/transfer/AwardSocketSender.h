#pragma once
#include "core/transfer/UploadSocketProtocol.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace plenk {

// Waits of the award sender; tests shorten them.
struct AwardSocketTimings {
    std::chrono::milliseconds connect = kUploadConnectTimeout;
    std::chrono::milliseconds receive = kUploadReceiveTimeout;  // each receive, the digest included
    std::chrono::milliseconds restartPause{2500};               // between re-connections
};

// Where the request goes and who sends it; values go in as they are.
struct AwardSocketTarget {
    std::string protocol = "http";
    std::string host;
    std::string port;
    std::string agentToken;
    std::string uploadGuid;
};

// What the sender tells its caller while it runs; each may be empty.
struct AwardSocketHooks {
    // Bytes sent so far of the file's size; called at most once a second and
    // once more when the last byte went out.
    std::function<void(std::int64_t sent, std::int64_t size)> progress;
    // Every byte went out; the service's digest is awaited next.
    std::function<void()> verifying;
    // The user cancelled: checked before each request and each data block.
    std::function<bool()> cancelled;
};

// How a send (or one of its steps) ended.
enum class AwardSocketResult : int {
    Failed = 0,       // digests differ, file unreadable, reply refused, connection lost
    Succeeded = 1,    // sent and the digests equal (a step: connected and accepted)
    Unreachable = 2,  // no connection, or none again after a dropped one
    Cancelled = 4,
};

// The files of these metadata types go to the non-process server.
bool UsesNonProcessServer(int metaTypeId);

// Sends one file over the single-connection upload service: the request in
// one 2,048-byte block (resent up to 5 times until "200 ok"), the bytes on
// the same connection from the acknowledged offset (up to 5 re-connections),
// then the service's 32-character digest compared with the file's MD5.
// Error lines go to the log with the token masked. No toolkit.
class AwardSocketSender {
public:
    AwardSocketSender(AwardSocketTarget target, AwardSocketTimings timings = {}, AwardSocketHooks hooks = {});
    ~AwardSocketSender();
    AwardSocketSender(const AwardSocketSender&) = delete;
    AwardSocketSender& operator=(const AwardSocketSender&) = delete;

    // `md5` is the file's digest as 32 hexadecimal digits, made by the caller
    // from a file of `listedSize` bytes (below 0: not known). A file that is no
    // longer a regular file of that size fails (`Changed()` then holds).
    AwardSocketResult SendFileOverSocket(const std::string& path, const std::string& assetGuid, const std::string& md5,
                                         std::int64_t listedSize = -1);
    bool Changed() const { return m_changed; }

    // Connects and exchanges the request text; `offset` is the service's.
    // A cancel ends a connection attempt under way: Cancelled.
    AwardSocketResult ConnectAwardSocket(const std::string& request, std::int64_t& offset);

    // Sends the block and reads the joined reply, up to 5 times; Failed (the
    // connection closed) when no reply accepts or the text does not fit.
    AwardSocketResult ExchangeAwardRequest(const std::string& message, std::int64_t& offset);

private:
    AwardSocketResult SendFrom(int fd, std::int64_t size, const std::string& assetGuid, const std::string& extension);
    std::string Request(const std::string& assetGuid, std::int64_t offset, const std::string& extension,
                        std::int64_t size) const;
    bool Cancelled() const { return m_hooks.cancelled && m_hooks.cancelled(); }
    void Close();

    AwardSocketTarget m_target;
    AwardSocketTimings m_timings;
    AwardSocketHooks m_hooks;
    int m_socket = -1;
    bool m_changed = false;
};

}  // namespace plenk
