#pragma once
#include "core/http/HttpComm.h"
#include "core/transfer/CancelToken.h"
#include "core/transfer/LocalTarget.h"
#include "core/transfer/TransferEstimate.h"
#include "core/transfer/TransferRoute.h"
#include "core/transfer/TransferSession.h"

#include <string>

namespace plenk {

// The parts of a CDN URL "scheme://[user:password@]host[:port]/path". The
// scheme is lower-cased; a URL without "://" has none and the rest is its host.
struct CdnUrlParts {
    std::string scheme;
    std::string user;
    std::string password;
    std::string host;
    std::string port;  // empty without one
    std::string path;
};
CdnUrlParts SplitCdnUrl(const std::string& url);

// The content-delivery route: one GET to the session's CDN host (":port"
// optional, else 80 for http and 443 for https) in the URL's scheme, its
// body appended to the temporary file. The URL's credentials go over
// cleartext http only to the host the URL names. A
// temporary file that already holds part of the delivery continues with a
// Range request; an answer that does not start there starts afresh.
class CdnDownload final : public TransferRoute {
public:
    CdnDownload(TransferSession session, CancelToken& cancel, TransferProgressSink* progress);

    // `file.cdnUrl` into `file.localPath`.
    TransferResult Transfer(const TransferFile& file) override;
    std::string ReceivedMd5() const override { return m_receivedMd5; }

private:
    enum class Attempt { Finished, RangeMismatch };
    // One GET from the target's current end; RangeMismatch when a 206 answer
    // starts elsewhere (the target is then emptied for a fresh request).
    Attempt Fetch(HttpComm& http, const CdnUrlParts& parts, LocalTarget& target, std::int64_t fileSize,
                  TransferResult& result);

    TransferSession m_session;
    CancelToken& m_cancel;
    TransferProgressSink* m_progress;
    std::string m_receivedMd5;
};

}  // namespace plenk
