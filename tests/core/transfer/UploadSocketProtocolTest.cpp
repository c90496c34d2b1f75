/*
 * Checks the text an upload puts on its socket and how the text that comes back is read. Built
 * requests are compared byte for byte, and replies run through tables in which a marker is moved,
 * missing or cut short. The socket test passes what ReceiveUploadReply gathers on to
 * ReadUploadReply, so receiving and parsing are tried together over a local socket pair, with no
 * server. UploadReplyOffset is tried apart, on a lower-case reply form with its offset after
 * "ack;".
 */
#include "core/transfer/SingleConnectionUpload.h"
#include "core/transfer/UploadSocketProtocol.h"
#include "platform/net/SocketIo.h"

#include <cstring>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace plenk;

TEST(UploadSocketProtocol, RequestLineIsOneLineEndingInENDMSGAndOneNul)
{
    // The offset is 3 GiB, too big for a signed 32-bit number, and the file size is 5 GiB, too big
    // for an unsigned one too, so a narrow type on the way would show as wrong digits.
    const std::string fragment = BuildUploadAssetXml("TOKEN", "UP", "AS", 3221225472LL, ".wav", 5368709120LL, 65536);
    EXPECT_EQ(fragment,
              "<uploadAsset><agentToken>TOKEN</agentToken><uploadGUID>UP</uploadGUID><assetGUID>AS</assetGUID>"
              "<fileOffset>3221225472</fileOffset><extension>.wav</extension><fileSize>5368709120</fileSize>"
              "<dataSize>65536</dataSize></uploadAsset>");
    const std::string line = BuildUploadRequestLine("http", "127.0.0.1", "9000", fragment);
    // The NUL is added as a counted string, because one written inside a literal would end the
    // text there.
    EXPECT_EQ(line, "POST http://127.0.0.1:9000/" + fragment + " HTTP/1.0 ENDMSG" + std::string(1, '\0'));
    EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos);
    // The first NUL found is the last byte, which also proves that there is only one.
    EXPECT_EQ(line.find('\0'), line.size() - 1);
    // The cancel elements stand without an enclosing element, unlike those of the verification
    // request below.
    EXPECT_EQ(
        BuildCancelXml("T", "U", "A", ".mp3"),
        "<agentToken>T</agentToken><uploadGUID>U</uploadGUID><assetGUID>A</assetGUID><extension>.mp3</extension>");
    EXPECT_EQ(BuildFileVerificationXml("T", "U", "A", ".mp3"),
              "<fileVerification><agentToken>T</agentToken><uploadGUID>U</uploadGUID><assetGUID>A</assetGUID>"
              "<extension>.mp3</extension></fileVerification>");
    EXPECT_EQ(UploadExtension("/music/Song.WAV"), ".wav");
    // With no dot to cut at, the whole path comes back in lower case, folder included.
    EXPECT_EQ(UploadExtension("/music/NoDot"), "/music/nodot");
}

TEST(UploadSocketProtocol, RepliesReadByTheirMarkers)
{
    using R = UploadReply;
    struct Case {
        // Chooses the reply expected: 0 for the one carrying offset and port, 1 for the commit
        // answer, 2 for the cancel answer.
        int kind;
        const char* reply;
        R::Outcome outcome;
        std::int64_t offset;
        long port;
        int code;
    };
    // A reply without a usable 200 OK marker is Incorrect; one that has it but brings an error or
    // the wrong acknowledgement is Refused. In the third row the error wins over the offset and
    // port that follow it.
    const Case cases[] = {
        {0, "HTTP/1.0 200 OK FILEOFFSET - 4096, DYNAMICPORT - 5001 ENDMSG", R::Accepted, 4096, 5001, 0},
        {0, "200 OK FILEOFFSET - 0, DYNAMICPORT - 5001 ENDMSG", R::Incorrect, 0, 0, 0},  // marker at the start
        {0, "HTTP/1.0 200 OK ACK: ERROR, CODE - 17 ENDMSG FILEOFFSET - 1, DYNAMICPORT - 2 ENDMSG", R::Refused, 0, 0,
         17},
        {0, "HTTP/1.0 200 OK FILEOFFSET - 10, DYNAMICPORT - 5001", R::Accepted, 10, 0, 0},  // no end marker: port 0
        {0, "HTTP/1.0 200 OK FILEOFFSET - 6442450944, DYNAMICPORT - 7 ENDMSG", R::Accepted, 6442450944LL, 7, 0},
        {0, "HTTP/1.0 404 Not Found", R::Incorrect, 0, 0, 0},
        {1, "HTTP/1.0 200 OK COMMIT-ACK: Success ENDMSG", R::Accepted, 0, 0, 0},
        {1, "HTTP/1.0 200 OK COMMIT-ACK: Failed ENDMSG success", R::Refused, 0, 0, 0},  // success after endmsg
        {2, "HTTP/1.0 200 OK CANCELUPLOAD-ACK: Success ENDMSG", R::Accepted, 0, 0, 0},
        {2, "HTTP/1.0 200 OK COMMIT-ACK: Success ENDMSG", R::Refused, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        const UploadReply read = ReadUploadReply(c.kind, c.reply);
        // All four fields are compared in each row, so a refused reply must also leave offset and
        // port at 0.
        EXPECT_EQ(read.outcome, c.outcome);
        EXPECT_EQ(read.fileOffset, c.offset);
        EXPECT_EQ(read.dynamicPort, c.port);
        EXPECT_EQ(read.errorCode, c.code);
    }
}

TEST(UploadSocketProtocol, VerificationReplies)
{
    // The letters are lower case in the first half and upper case in the second, the reverse of
    // the digest compared below, so a match has to ignore case.
    const std::string digest = "0123456789abcdef0123456789ABCDEF";
    struct Case {
        std::string reply;
        bool verified;
    };
    const Case cases[] = {
        {"HTTP/1.0 200 OK FILECOMPLETE-ACK: Success, MD5 - " + digest + "ENDMSG", true},
        {"HTTP/1.0 200 OK FILECOMPLETE-ACK: Success, MD5 - " + digest + "FF ENDMSG", true},  // cut to 32
        {"HTTP/1.0 200 OK filecomplete-ack: success, MD5 - " + digest + "ENDMSG", false},    // marker in lower case
        {"HTTP/1.0 200 OK FILECOMPLETE-ACK: Success, MD5 - 0123456789abcdefENDMSG", false},  // short digest
        {"FILECOMPLETE-ACK: Success, MD5 - " + digest + "ENDMSG", false},                    // marker at the start
        {"HTTP/1.0 200 OK FILECOMPLETE-ACK: Success, MD5 - ffffffffffffffffffffffffffffffffENDMSG", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        // A malformed reply is judged only through the comparison: whatever the reader returns for
        // it must not match.
        EXPECT_EQ(DigestsMatch(ReadVerificationDigest(c.reply), "0123456789ABCDEF0123456789abcdef"), c.verified);
    }
}

TEST(UploadSocketProtocol, AReplyInPiecesIsJoinedAndASilentPeerTimesOut)
{
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    std::thread peer([&] {
        // The cuts fall inside a marker and inside the port, so parsing before the last piece
        // would miss FILEOFFSET or see port 5 instead of 5001.
        for (const char* piece : {"HTTP/1.0 200 OK FILEOFF", "SET - 12, DYNAMICPORT - 5", "001 ENDMSG"}) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            ::send(pair[1], piece, std::strlen(piece), 0);
        }
        ::send(pair[1], "\0", 1, 0);
    });
    std::string reply;
    EXPECT_EQ(ReceiveUploadReply(pair[0], std::chrono::seconds(30), reply), ReplyReceipt::Complete);
    // Joining here means the peer's final NUL has been sent before the next receive starts.
    peer.join();
    EXPECT_EQ(ReadUploadReply(0, reply).dynamicPort, 5001);
    EXPECT_EQ(ReadUploadReply(0, reply).fileOffset, 12);

    // The NUL left behind is no reply; nothing more comes: a time-out, not a hang.
    EXPECT_EQ(ReceiveUploadReply(pair[0], std::chrono::milliseconds(300), reply), ReplyReceipt::TimedOut);
    close(pair[1]);
    // Closing the other end gives end of stream, which must be told apart from the time-out above.
    EXPECT_EQ(ReceiveUploadReply(pair[0], std::chrono::seconds(30), reply), ReplyReceipt::Closed);
    close(pair[0]);
}

TEST(UploadSocketProtocol, TheTokenIsMaskedInEveryPlace)
{
    const std::string token = "AB12CD34-5678-90EF-ABCD-1234567890AB";
    // The token occurs twice, inside its element and bare at the end, so masking only the element
    // would fail.
    const std::string masked = MaskedRequestText(BuildUploadAssetXml(token, "U", "A", 0, ".wav", 1, 1) + token, token);
    EXPECT_EQ(masked.find(token), std::string::npos);
    EXPECT_NE(masked.find("AB12..."), std::string::npos);
}

TEST(SingleConnectionUpload, AckOffsetIsReadAsStrtollReadsIt)
{
    // 4294967296 is 2 to the 32nd and would shrink to 0 in 32 bits. A minus sign is kept, while a
    // number too big for 64 bits gives -1.
    const struct {
        const char* reply;
        std::int64_t offset;
    } cases[] = {
        {"http/1.0 200 ok ack;4096 endmsg", 4096},
        {"http/1.0 200 ok ack; 4096 endmsg", 4096},
        {"http/1.0 200 ok ack;\t 4096 endmsg", 4096},
        {"http/1.0 200 ok ack;4096abc endmsg", 4096},
        {"http/1.0 200 ok ack;4294967296 endmsg", 4294967296LL},
        {"http/1.0 200 ok ack;endmsg", 0},
        {"http/1.0 200 ok ack;4096endmsg", 0},  // no " endmsg" after "ack;"
        {"http/1.0 200 ok endmsg", 0},
        {"http/1.0 200 ok ack;-5 endmsg", -5},
        {"http/1.0 200 ok ack;99999999999999999999 endmsg", -1},
    };
    for (const auto& c : cases) EXPECT_EQ(UploadReplyOffset(c.reply), c.offset) << c.reply;
}
