#pragma once
#include "core/settings/AgentSettings.h"
#include "core/settings/ConnectionSettings.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace plenk {

// The accelerated (SFTP) host of one direction and its key.
struct AcceleratedEndpoint {
    std::string host;
    std::string user;
    std::string keyIdentity;
    std::string keyPassphrase;
};

// What every transfer route reads of the session, copied once when a job
// starts: a settings reload or a new log-in never changes a running job's view.
struct TransferSession {
    std::string agentToken;
    std::string product;
    std::string environment;
    ConnectionSettings connection;
    std::size_t receiveBufferSize = 8192;
    std::int64_t speedLimitBytesPerSecond = 0;  // 0: no limit
    std::string cdnHost;                        // host of the content-delivery network, ":port" optional
    bool acceleratedPermitted = false;
    AcceleratedEndpoint acceleratedDownload;
    std::int64_t acceleratedBytesPerSecond = 0;  // 0: no limit
    std::string decryptPassPhrase;               // for decrypting encrypted deliveries while they arrive
};

// The snapshot for a job that starts now.
TransferSession TakeTransferSession(const AgentSettings& settings, const ConnectionSettings& connection);

// Bytes per receive for the settings' "Download Buffer Size" index:
// 8 KB, 16 KB ... 512 KB, 624 KB, 1 MB for 0 to 8; any other index 64 bytes.
std::size_t ReceiveBufferSize(int index);

// Waits of a network route, fixed in production and shortened by tests.
struct TransferTimings {
    std::chrono::milliseconds reconnectPause{2500};
    std::chrono::milliseconds connectTimeout{60000};
    std::chrono::milliseconds receiveTimeout{120000};
};

}  // namespace plenk
