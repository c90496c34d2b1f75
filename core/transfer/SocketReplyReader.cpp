/*
 * Reads one reply piece by piece and lets the framing decide when it is whole. Each round first
 * waits for data if a time-out or `stop` was given, then receives once, appends, and tests for the
 * end before the cap. On the other endings `text` keeps what had arrived, and errno is set last so
 * that no later call changes it before the caller logs it.
 */
#include "core/transfer/SocketReplyReader.h"

#include "platform/net/SocketIo.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <sys/socket.h>
#include <vector>

namespace plenk {
namespace {

ReplyEnd EndWith(ReplyEnd end, int error)
{
    errno = error;
    return end;
}

void AppendLower(std::string& text, const char* piece, std::size_t size)
{
    // tolower is defined only for unsigned char values and EOF, so a byte above 127 must not reach
    // it as a negative char.
    for (std::size_t i = 0; i < size; ++i)
        text.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(piece[i]))));
}

}  // namespace

ReplyEnd ReadSocketReply(int sock, const ReplyFraming& framing, std::optional<std::chrono::milliseconds> timeout,
                         std::string& text, const std::function<bool()>& stop)
{
    using Clock = std::chrono::steady_clock;
    text.clear();
    const auto deadline = Clock::now() + timeout.value_or(std::chrono::milliseconds(0));
    // Without a time-out of the read, each wait lasts what the socket's own receive time-out allows.
    const auto eachWait = stop && !timeout ? platform::ReceiveTimeoutOf(sock) : std::chrono::milliseconds(0);
    // At least one byte, since recv with an empty buffer returns 0, which would be taken for a
    // closed peer.
    std::vector<char> piece(std::max<std::size_t>(framing.pieceBytes, 1));
    for (;;) {
        if (timeout || stop) {
            auto left = eachWait;
            if (timeout) {
                // Worked out anew each round from one fixed deadline, so a peer that sends a byte
                // now and then cannot stretch the read.
                left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
                if (left.count() <= 0) return EndWith(ReplyEnd::TimedOut, ETIMEDOUT);
            }
            const auto wait = stop ? platform::WaitReadableUnless(sock, left, stop) : platform::WaitReadable(sock, left);
            if (wait == platform::WaitOutcome::Stopped) return EndWith(ReplyEnd::Cancelled, ECANCELED);
            // An idle wait under a total time-out goes round again, and the deadline check above
            // decides whether the read is over.
            if (wait == platform::WaitOutcome::Idle && timeout) continue;
            if (wait == platform::WaitOutcome::Idle) return EndWith(ReplyEnd::TimedOut, ETIMEDOUT);
            if (wait == platform::WaitOutcome::Error) return ReplyEnd::Failed;
        }
        const ssize_t n = recv(sock, piece.data(), piece.size(), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) return EndWith(ReplyEnd::Closed, 0);
        if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK ? ReplyEnd::TimedOut : ReplyEnd::Failed;
        if (framing.lowerCase)
            AppendLower(text, piece.data(), static_cast<std::size_t>(n));
        else
            text.append(piece.data(), static_cast<std::size_t>(n));
        if (framing.isWhole(text)) return ReplyEnd::Complete;
        // Tested after the append, so the text may pass the cap by less than one piece: 65,535
        // bytes held plus a piece of 1,024 ends at 66,559. A reply found whole in that last piece
        // is still accepted.
        if (text.size() >= framing.capBytes) return EndWith(ReplyEnd::TooLong, EMSGSIZE);
    }
}

}  // namespace plenk
