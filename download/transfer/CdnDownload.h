#pragma once
#include "download/transfer/SocketDownload.h"

#include <atomic>
#include <string>

namespace plenk {

// The parts of a CDN URL: after a 7-character scheme prefix an optional
// "user:password@", then the host, then the path (from the first "/").
struct CdnUrlParts {
    std::string user;
    std::string password;
    std::string path;
};
CdnUrlParts SplitCdnUrl(const std::string& url);

// Authentication scheme bits, and the first one offered in the order
// Negotiate, NTLM, Passport, Digest, Basic (0 when none).
enum AuthScheme : unsigned {
    kAuthBasic = 0x1,
    kAuthNtlm = 0x2,
    kAuthPassport = 0x4,
    kAuthDigest = 0x8,
    kAuthNegotiate = 0x10
};
unsigned ChooseAuthScheme(unsigned supported);

// The content-delivery route: one GET to the CDN host (":port" optional, 80
// otherwise), its body appended to the temporary file. A temporary file that
// already holds part of the delivery continues with a Range request.
class CdnDownload final {
public:
    CdnDownload(DownloadRouteOptions options, std::atomic<bool>& cancelRequested, TransferProgressSink* progress);

    // 1 done, 2 failed, 3 cancelled.
    int DownloadFromCdn(const std::string& url, const std::string& temporaryPath, std::int64_t fileSize,
                        const std::string& cdnHost);

private:
    DownloadRouteOptions m_options;
    std::atomic<bool>& m_cancel;
    TransferProgressSink* m_progress;
};

}  // namespace plenk
