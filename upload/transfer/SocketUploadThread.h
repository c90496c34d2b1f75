#pragma once
#include "core/transfer/UploadSocketProtocol.h"
#include "upload/transfer/UploadTypes.h"

#include <chrono>

namespace plenk {

class UploadProgress;

// Waits of the socket upload; tests shorten them.
struct SocketUploadTimings {
    std::chrono::milliseconds connectTimeout = kUploadConnectTimeout;
    std::chrono::milliseconds receiveTimeout = kUploadReceiveTimeout;
    std::chrono::milliseconds retryPause{2500};  // after a data re-connection, between message resends
    std::chrono::milliseconds cancelAnswerWait = kCancelAnswerWait;  // for the cancelUpload's connection and answer
};

// The socket upload's worker: per file a message connection to the upload
// socket server, the bytes over a data connection to the port it names
// (re-connected up to 5 times at the server's offset), the server's digest
// checked, then commit (or cancel). Once the user cancelled, later files are
// only marked cancelled.
void SocketUploadThread(UploadProgress& progress, SocketUploadTimings timings = {});

}  // namespace plenk
