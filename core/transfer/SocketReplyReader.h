#pragma once
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

// One text reply read off a connected socket, for both forms of the upload
// socket service: pieces are joined until the form's stop rule finds the
// reply whole. The read is bounded: a peer that never ends its reply is cut
// off at the cap, a silent one at the time-out, and a dropped connection
// ends the read as closed. No Qt.
namespace plenk {

// A reply that has not ended within this many bytes is refused.
constexpr std::size_t kSocketReplyCapBytes = 64 * 1024;

enum class ReplyEnd { Complete, Closed, Failed, TimedOut, TooLong, Cancelled };

// How one form of the service frames its replies.
struct ReplyFraming {
    std::size_t pieceBytes = 1024;  // at most this much per receive
    std::size_t capBytes = kSocketReplyCapBytes;
    bool lowerCase = false;  // the text is kept lower-cased as it arrives
    // Asked after each piece: true once `text` holds a whole reply. It may
    // cut the text to the reply.
    bool (*isWhole)(std::string& text) = nullptr;
};

// Reads one reply into `text`. With `timeout` the whole read ends then;
// without it each receive waits as long as the socket's own receive time-out
// lets it (a lapsed one ends the read as TimedOut). For the caller's log
// line errno says what happened: 0 when the peer closed, ETIMEDOUT when the
// time-out passed, EMSGSIZE at the cap, else the failed call's own code.
// `stop`, when given, is asked at least every tenth of a second while
// nothing arrives and ends the read once it holds (Cancelled, ECANCELED).
ReplyEnd ReadSocketReply(int sock, const ReplyFraming& framing, std::optional<std::chrono::milliseconds> timeout,
                         std::string& text, const std::function<bool()>& stop = {});

}  // namespace plenk
