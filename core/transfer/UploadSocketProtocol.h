#pragma once
#include "core/transfer/SocketReplyReader.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

// The upload socket protocol: text requests on a message connection, each
// answered by one text reply, and the file's raw bytes on a data connection
// to a port the server names. Requests are XML fragments inside a
// pseudo-HTTP line ending in "HTTP/1.0 ENDMSG" and a NUL; replies are
// searched for fixed markers. Used by the socket upload, the award sender
// and the diagnostic. No Qt.
namespace plenk {

enum SocketRequestKind : int { kRequestInitial = 0, kRequestCommit = 1, kRequestCancel = 2, kRequestVerification = 4 };

constexpr std::int64_t kUploadBlockSize = 65536;
// A reply is read in receives of at most this many bytes.
constexpr std::size_t kUploadReplyPieceBytes = 1024;
constexpr auto kUploadConnectTimeout = std::chrono::seconds(10);
constexpr auto kUploadReceiveTimeout = std::chrono::seconds(120);

// "POST <protocol>://<host>:<port>/<fragment> HTTP/1.0 ENDMSG" and one NUL.
std::string BuildUploadRequestLine(const std::string& protocol, const std::string& host, const std::string& port,
                                   const std::string& fragment);

// The request fragments; values go in as they are (the server's wire form).
std::string BuildUploadAssetXml(const std::string& agentToken, const std::string& uploadGuid,
                                const std::string& assetGuid, std::int64_t fileOffset, const std::string& extension,
                                std::int64_t fileSize, std::int64_t dataSize);
std::string BuildFileVerificationXml(const std::string& agentToken, const std::string& uploadGuid,
                                     const std::string& assetGuid, const std::string& extension);
// The inner text of "<cancelUpload>".
std::string BuildCancelXml(const std::string& agentToken, const std::string& uploadGuid, const std::string& assetGuid,
                           const std::string& extension);

// The extension sent for a file: from the last "." of the path, the dot
// included, lower-cased; the whole lower-cased path when there is none.
std::string UploadExtension(const std::string& path);

// How a reply to kind 0, 1 or 2 reads.
struct UploadReply {
    enum Outcome { Accepted, Refused, Incorrect } outcome = Incorrect;
    int errorCode = 0;            // "ack: error, code - N"
    std::int64_t fileOffset = 0;  // kind 0
    long dynamicPort = 0;         // kind 0, unchecked here
};
UploadReply ReadUploadReply(int kind, const std::string& reply);

// The digest a verification reply names (32 characters), or empty when the
// reply lacks the success marker or the digest is short.
std::string ReadVerificationDigest(const std::string& reply);

// True when the digest equals `localDigest`, case ignored.
bool DigestsMatch(const std::string& serverDigest, const std::string& localDigest);

// The text as a log line may show it: every occurrence of the token masked.
std::string MaskedRequestText(const std::string& text, const std::string& agentToken);

// How a reply read on the message connection ended.
using ReplyReceipt = ReplyEnd;

// Reads one reply: pieces are joined until "endmsg" (any case) or a NUL has
// arrived, the peer closed, the receive failed, `timeout` passed or 64 KiB
// arrived without an end. The text stops before its first NUL. errno as
// ReadSocketReply leaves it; `stop` as ReadSocketReply takes it.
ReplyReceipt ReceiveUploadReply(int sock, std::chrono::milliseconds timeout, std::string& reply,
                                const std::function<bool()>& stop = {});

}  // namespace plenk
