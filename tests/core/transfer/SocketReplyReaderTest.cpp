// The reply reader both forms of the upload socket service share, through
// each form's own entry point: a peer that never ends its reply and one that
// drops the connection mid-reply.
#include "core/transfer/SingleConnectionUpload.h"
#include "core/transfer/SocketReplyReader.h"
#include "core/transfer/UploadSocketProtocol.h"

#include <atomic>
#include <cerrno>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace plenk;

namespace {

// Each form's own entry point.
struct Form {
    const char* name;
    std::function<ReplyEnd(int sock, std::string& text)> read;
};

const Form kForms[] = {
    {"message connection",
     [](int sock, std::string& text) { return ReceiveUploadReply(sock, std::chrono::seconds(30), text); }},
    {"single connection",
     [](int sock, std::string& text) {
         SetSocketTimeouts(sock, std::chrono::seconds(30));
         return ReadSingleConnectionReply(sock, text, kAwardReplyPieceBytes);
     }},
};

struct SocketPair {
    int ends[2] = {-1, -1};
    SocketPair() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0); }
    ~SocketPair()
    {
        for (int end : ends)
            if (end >= 0) close(end);
    }
};

}  // namespace

TEST(SocketReplyReader, APeerThatNeverEndsItsReplyIsCutOffAtTheCap)
{
    for (const Form& form : kForms) {
        SCOPED_TRACE(form.name);
        SocketPair pair;
        std::atomic<bool> stop{false};
        std::thread peer([&] {
            const std::string chunk(4096, 'x');
            while (!stop && send(pair.ends[1], chunk.data(), chunk.size(), MSG_NOSIGNAL) > 0) {}
        });
        std::string text;
        EXPECT_EQ(form.read(pair.ends[0], text), ReplyEnd::TooLong);
        EXPECT_EQ(errno, EMSGSIZE);
        EXPECT_GE(text.size(), kSocketReplyCapBytes);
        EXPECT_LT(text.size(), kSocketReplyCapBytes + 4096);
        stop = true;
        shutdown(pair.ends[0], SHUT_RDWR);
        peer.join();
    }
}

TEST(SocketReplyReader, ADroppedConnectionEndsTheReadAsClosedWithNoStaleError)
{
    for (const Form& form : kForms) {
        SCOPED_TRACE(form.name);
        SocketPair pair;
        const std::string half = "HTTP/1.0 200 OK ack;12";
        ASSERT_EQ(send(pair.ends[1], half.data(), half.size(), 0), static_cast<ssize_t>(half.size()));
        close(pair.ends[1]);
        pair.ends[1] = -1;
        std::string text;
        errno = EBADF;  // left over from an earlier call
        EXPECT_EQ(form.read(pair.ends[0], text), ReplyEnd::Closed);
        EXPECT_EQ(errno, 0);
    }
}

TEST(SocketReplyReader, EachFormKeepsItsOwnStopRule)
{
    // The single-connection form reads on past an "endmsg" at the very start
    // and keeps the text lower-cased; the message form stops at a NUL.
    SocketPair single;
    const std::string reply = "ENDMSG HTTP/1.0 200 OK ack;7 ENDMSG";
    ASSERT_EQ(send(single.ends[1], reply.data(), reply.size(), 0), static_cast<ssize_t>(reply.size()));
    std::string text;
    EXPECT_EQ(kForms[1].read(single.ends[0], text), ReplyEnd::Complete);
    EXPECT_EQ(text, "endmsg http/1.0 200 ok ack;7 endmsg");

    SocketPair message;
    const std::string withNul = std::string("\0HTTP/1.0 200 OK\0rest", 21);
    ASSERT_EQ(send(message.ends[1], withNul.data(), withNul.size(), 0), static_cast<ssize_t>(withNul.size()));
    EXPECT_EQ(kForms[0].read(message.ends[0], text), ReplyEnd::Complete);
    EXPECT_EQ(text, "HTTP/1.0 200 OK");
}
