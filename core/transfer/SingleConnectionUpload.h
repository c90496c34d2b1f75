#pragma once
#include "core/transfer/SocketReplyReader.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// The single-connection form of the socket upload service (the award sender
// and the diagnostic; the two-connection form and the digest compare are in
// UploadSocketProtocol.h): the request goes
// out in one fixed block, the service answers with a text that ends with
// "endmsg", the file's bytes follow on the same connection and the service
// closes with the MD5 digest of what it received.
namespace plenk {

constexpr std::size_t kUploadRequestBlockBytes = 2048;
constexpr std::size_t kDigestChars = 32;
constexpr std::size_t kAwardReplyPieceBytes = 1024;

// "POST <protocol>://<host>:<port>/<request> HTTP/1.0\r\n\r\n".
std::string BuildUploadPostLine(const std::string& protocol, const std::string& host, const std::string& port,
                                const std::string& request);

// The message followed by zero bytes up to exactly 2,048 bytes; nothing when
// the message and at least one terminating zero do not fit.
std::optional<std::string> MakeUploadRequestBlock(const std::string& message);

// A marker counts only after the first character of the reply: a reply that
// starts with it is not an answer of the service.
bool HasMarkerAfterStart(const std::string& lowerReply, const std::string& marker);

// How a reply read on the single connection ended.
using ReplyRead = ReplyEnd;

// Receives into `lowerReply` (lower-cased, joined over receives of at most
// `pieceBytes`) until it holds "endmsg" after its first character, at most
// 64 KiB. Each receive waits at most the socket's receive time-out. errno as
// ReadSocketReply leaves it. The award sender reads in pieces of 1,024
// bytes, the diagnostic in pieces of 512.
// `stop` as ReadSocketReply takes it.
ReplyRead ReadSingleConnectionReply(int sock, std::string& lowerReply, std::size_t pieceBytes = 512,
                                    const std::function<bool()>& stop = {});

// "200 ok" after the first character.
bool IsUploadReplyAccepted(const std::string& lowerReply);

// The number between the first "ack;" and the " endmsg" after it, read as
// strtoll reads it (leading blanks skipped, digits up to the first
// non-digit); 0 without either marker, -1 when it overflows 64 bits. The
// caller checks it against the file's size.
std::int64_t UploadReplyOffset(const std::string& lowerReply);

// Reads the service's digest until 32 characters arrived, the service closed
// or a receive timed out; what arrived (possibly fewer than 32 characters).
// `stop`, when given, is asked at least every tenth of a second while
// nothing arrives and ends the wait once it holds.
std::string ReadUploadDigest(int sock, const std::function<bool()>& stop = {});

// Sets the send and receive time-outs of a connected socket.
void SetSocketTimeouts(int sock, std::chrono::milliseconds timeout);

}  // namespace plenk
