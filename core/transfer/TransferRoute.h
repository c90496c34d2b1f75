#pragma once
#include "core/transfer/TransferResult.h"

#include <cstdint>
#include <string>

namespace plenk {

// One file to carry between this machine and the service, as every route
// sees it. A route uses the parts it needs.
struct TransferFile {
    std::string localPath;       // the temporary file a download writes, or the file an upload sends
    std::string serverFileName;  // the file's name on the service
    int metaTypeId = 0;
    std::string fileLocation;   // the delivery's file-location text
    std::int64_t fileSize = 0;  // announced size, the transfer must end exactly there; -1 unknown
    std::string serverHost;     // the socket server's dotted IPv4 address
    std::string serverPort;     // and its port, decimal
    std::string cdnUrl;         // the content-delivery URL, empty when there is none
    // An encrypted delivery: where its plain text is decrypted while it is
    // received (whole there once the transfer is done); empty: not decrypted.
    std::string plainPath;
};

// A way to carry a file: the socket server, the content-delivery network,
// the accelerated SFTP host. Routes get the session snapshot, the cancel
// token and the progress sink when they are built; Transfer runs on the
// job's worker thread.
class TransferRoute {
public:
    virtual ~TransferRoute() = default;
    virtual TransferResult Transfer(const TransferFile& file) = 0;
    // After a done download: the whole local file's MD5 (lower-case hex),
    // taken while it was written; empty when the route does not know it.
    virtual std::string ReceivedMd5() const { return {}; }
};

}  // namespace plenk
