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
    std::chrono::milliseconds restartPause{2500};              // between re-connections
};

// Where the request goes and who sends it; values go in as they are.
struct AwardSocketTarget {
    std::string protocol = "http";
    std::string host;
    std::string port;
    std::string agentToken;
    std::string uploadGuid;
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
    // Bytes sent so far of the file's size; called at most once a second.
    using ProgressFn = std::function<void(std::int64_t sent, std::int64_t size)>;

    AwardSocketSender(AwardSocketTarget target, AwardSocketTimings timings = {}, ProgressFn progress = {});
    ~AwardSocketSender();
    AwardSocketSender(const AwardSocketSender&) = delete;
    AwardSocketSender& operator=(const AwardSocketSender&) = delete;

    // True when the service stored the whole file and its digest matched.
    bool SendFileOverSocket(const std::string& path, const std::string& assetGuid);

    // Connects and exchanges the request text; `offset` is the service's.
    bool ConnectAwardSocket(const std::string& request, std::int64_t& offset);

    // Sends the block and reads the joined reply, up to 5 times; false (the
    // connection closed) when no reply accepts or the text does not fit.
    bool ExchangeAwardRequest(const std::string& message, std::int64_t& offset);

private:
    bool SendFrom(int fd, std::int64_t size, const std::string& assetGuid, const std::string& extension);
    std::string Request(const std::string& assetGuid, std::int64_t offset, const std::string& extension,
                        std::int64_t size) const;
    void Close();

    AwardSocketTarget m_target;
    AwardSocketTimings m_timings;
    ProgressFn m_progress;
    int m_socket = -1;
};

}  // namespace plenk
