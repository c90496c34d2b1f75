/*
 * Builds the request of an upload that runs over one socket and reads what the service sends back.
 * ReadSingleConnectionReply gathers the reply in lower case, and the acceptance and offset checks
 * then search that text with lower-case markers, so they must not be given a raw reply. The digest
 * is read separately, after the file's bytes went out. The socket belongs to the caller: nothing
 * here opens or closes it.
 */
#include "core/transfer/SingleConnectionUpload.h"

#include "core/transfer/SocketReplyReader.h"
#include "platform/net/SocketIo.h"

#include <cctype>
#include <cerrno>
#include <sys/socket.h>
#include <sys/time.h>

namespace plenk {

std::string BuildUploadPostLine(const std::string& protocol, const std::string& host, const std::string& port,
                                const std::string& request)
{
    return "POST " + protocol + "://" + host + ":" + port + "/" + request + " HTTP/1.0\r\n\r\n";
}

std::optional<std::string> MakeUploadRequestBlock(const std::string& message)
{
    // The comparison includes equality so that a zero byte always follows the message: 2,047
    // characters fit, 2,048 do not.
    if (message.size() >= kUploadRequestBlockBytes) return std::nullopt;
    std::string block = message;
    block.resize(kUploadRequestBlockBytes, '\0');
    return block;
}

bool HasMarkerAfterStart(const std::string& lowerReply, const std::string& marker)
{
    // Searching from index 1 also covers an empty reply, where find starts past the end and
    // returns npos.
    auto at = lowerReply.find(marker, 1);
    return at != std::string::npos;
}

static ssize_t ReceiveSome(int sock, char* buffer, std::size_t size)
{
    // A signal that interrupts recv is no end of the connection, so the call is repeated; 0
    // (closed) and other errors go to the caller.
    for (;;) {
        ssize_t n = recv(sock, buffer, size, 0);
        if (n < 0 && errno == EINTR) continue;
        return n;
    }
}

ReplyRead ReadSingleConnectionReply(int sock, std::string& lowerReply, std::size_t pieceBytes,
                                    const std::function<bool()>& stop)
{
    // The end test sees the whole joined text after each piece, so an "endmsg" split over two
    // receives is still found.
    const ReplyFraming framing{pieceBytes, kSocketReplyCapBytes, true,
                               [](std::string& text) { return HasMarkerAfterStart(text, "endmsg"); }};
    return ReadSocketReply(sock, framing, std::nullopt, lowerReply, stop);
}

bool IsUploadReplyAccepted(const std::string& lowerReply) { return HasMarkerAfterStart(lowerReply, "200 ok"); }

std::int64_t UploadReplyOffset(const std::string& lowerReply)
{
    auto ack = lowerReply.find("ack;");
    if (ack == std::string::npos) return 0;
    // The search starts behind the four characters of "ack;", so an earlier " endmsg" is not
    // taken. "ack; 4096 endmsg" gives 4096, and "ack; endmsg" has no digits and gives 0.
    auto end = lowerReply.find(" endmsg", ack + 4);
    if (end == std::string::npos) return 0;
    // Read as the C library's decimal conversion reads it (blanks, sign,
    // digits up to the first non-digit); a value beyond 64 bits is no offset.
    auto at = ack + 4;
    while (at < end && std::isspace(static_cast<unsigned char>(lowerReply[at]))) ++at;
    bool negative = at < end && lowerReply[at] == '-';
    if (at < end && (lowerReply[at] == '-' || lowerReply[at] == '+')) ++at;
    std::int64_t offset = 0;
    for (; at < end && std::isdigit(static_cast<unsigned char>(lowerReply[at])); ++at) {
        // Tested before the multiplication, because signed overflow is undefined: past this bound,
        // ten times the offset plus a digit of 9 might not fit.
        if (offset > (INT64_MAX - 9) / 10) return -1;
        offset = offset * 10 + (lowerReply[at] - '0');
    }
    return negative ? -offset : offset;
}

std::string ReadUploadDigest(int sock, const std::function<bool()>& stop)
{
    std::string digest;
    char buffer[kDigestChars];
    // With `stop` each wait lasts as long as the socket's own receive time-out; without it recv
    // applies that time-out itself.
    const auto eachWait = stop ? platform::ReceiveTimeoutOf(sock) : std::chrono::milliseconds(0);
    while (digest.size() < kDigestChars) {
        if (stop && platform::WaitReadableUnless(sock, eachWait, stop) != platform::WaitOutcome::Readable) break;
        // Asks only for the characters still missing, so the digest cannot grow past 32 and the
        // buffer is never overrun.
        ssize_t n = ReceiveSome(sock, buffer, kDigestChars - digest.size());
        if (n <= 0) break;
        digest.append(buffer, static_cast<size_t>(n));
    }
    return digest;
}

void SetSocketTimeouts(int sock, std::chrono::milliseconds timeout)
{
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
    // The rest below a whole second, in microseconds: 2,500 ms becomes 2 s and 500,000 µs. A
    // time-out of zero means waiting without limit for these socket options.
    tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
    setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(sock, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

}  // namespace plenk
