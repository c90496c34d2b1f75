// The award sender against the local service's single-connection upload server.
#include "tests/support/LocalService.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"
#include "upload/transfer/AwardSocketSender.h"

#include <chrono>
#include <gmock/gmock.h>
#include <random>

using namespace plenk;
using namespace plenk::test;
using ::testing::HasSubstr;

namespace {

// Sends real files through the award sender to a local service on loopback and judges each run
// three ways: by the returned result, by the requests the service recorded, and in places by the
// captured log. Every test gets a fresh service and a fresh sample file from the fixture. Faults
// must be set before the send they are meant to disturb, and the recorded requests are read back
// after it, filtered by operation name.
constexpr char kToken[] = "7C1D2E3F-4A5B-4C6D-8E7F-901A2B3C4D5E";
constexpr char kAsset[] = "{A1B2C3D4-0000-4000-8000-000000000001}";

class AwardSocketSenderTest : public ::testing::Test {
protected:
    AwardSocketSenderTest() : m_service(m_data.path())
    {
        // Three full blocks and a part, so the data goes out in several sends.
        std::mt19937 bytes(7);
        // 3 * 65536 + 1234 = 197842 bytes. The first test spells this size out in its expected
        // request and stored size, so change them together.
        std::string content(3 * 65536 + 1234, '\0');
        // Varied bytes make a lost, repeated or swapped block change the MD5, which a file of
        // zeros might not show. The fixed seed gives the same file on every run.
        for (auto& c : content) c = static_cast<char>(bytes());
        WriteFile(File(), content);
    }

    std::string File() const { return m_files / "score.pdf"; }

    // `receive` bounds each wait for a reply or the digest.
    AwardSocketSender Sender(std::chrono::milliseconds receive = std::chrono::seconds(2))
    {
        AwardSocketTimings timings;
        timings.connect = std::chrono::seconds(5);
        timings.receive = receive;
        timings.restartPause = std::chrono::milliseconds(50);
        AwardSocketTarget target{"http", "127.0.0.1", std::to_string(m_service.awardPort()), kToken, "UPLOAD-GUID"};
        return AwardSocketSender(target, timings);
    }

    // Keeps the order in which the service lists its requests. An entry without an "operation"
    // field reads as an empty string and is passed over instead of throwing.
    std::vector<nlohmann::json> Requests(const std::string& operation) const
    {
        std::vector<nlohmann::json> found;
        for (const auto& entry : m_service.requests())
            if (entry.value("operation", std::string()) == operation) found.push_back(entry);
        return found;
    }

    // Members are built in this order and destroyed in reverse, so the directory must stay
    // declared before the service that is constructed on its path.
    TempDir m_data;
    TempDir m_files;
    LocalService m_service;
    LogCapture m_log;
};

TEST_F(AwardSocketSenderTest, FileArrivesWholeAfterOneFixedBlock)
{
    ASSERT_EQ(Sender().SendFileOverSocket(File(), kAsset, Md5sum(File())), AwardSocketResult::Succeeded) << m_log.all();

    auto blocks = Requests("award_upload_request");
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0]["length"], 2048);
    EXPECT_TRUE(blocks[0]["padding_is_zero"].get<bool>());
    std::string text = blocks[0]["text"];
    // The whole text is compared, so a changed tag, order or line ending fails here. fileSize is
    // the full file, while dataSize is one 65536-byte block.
    EXPECT_EQ(text, "POST http://127.0.0.1:" + std::to_string(m_service.awardPort()) + "/<uploadAsset><agentToken>" +
                        kToken + "</agentToken><uploadGUID>UPLOAD-GUID</uploadGUID><assetGUID>" + kAsset +
                        "</assetGUID><fileOffset>0</fileOffset><extension>.pdf</extension><fileSize>197842</fileSize>"
                        "<dataSize>65536</dataSize></uploadAsset> HTTP/1.0\r\n\r\n");
    auto stored = Requests("award_upload_stored");
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]["size"], 197842);
    EXPECT_EQ(stored[0]["md5"], Md5sum(File()));
    // Looks for the first 13 characters only, so a token masked just in its later part would fail
    // too.
    EXPECT_FALSE(m_log.contains("7C1D2E3F-4A5B"));  // the token never shows unmasked
}

// The service's replies and digests, each with the outcome it must give.
TEST_F(AwardSocketSenderTest, RepliesAndDigests)
{
    struct Case {
        const char* name;
        nlohmann::json faults;
        bool passes;
        // Request blocks the service must have received, one for each attempt. Six refusals are
        // queued but five blocks expected, so a sixth attempt would show in the count. The digest
        // failures expect 1: they are not tried again.
        size_t blocks;
    } cases[] = {
        {"reply in three pieces", {{"reply_pieces", 3}}, true, 1},
        {"refused once, then accepted", {{"replies", {"HTTP/1.0 500 busy endmsg"}}}, true, 2},
        {"\"ack;\" without \" endmsg\" sends from 0", {{"replies", {"HTTP/1.0 200 OK ack;endmsg"}}}, true, 1},
        {"five replies without 200 ok",
         {{"replies",
           {"HTTP/1.0 500 a endmsg", "HTTP/1.0 500 b endmsg", "HTTP/1.0 500 c endmsg", "HTTP/1.0 500 d endmsg",
            "HTTP/1.0 500 e endmsg", "HTTP/1.0 500 f endmsg"}}},
         false,
         5},
        {"upper-case digest", {{"digest", "upper"}}, true, 1},
        {"digest in two pieces", {{"digest", "pieces"}}, true, 1},
        {"wrong digest", {{"digest", "wrong"}}, false, 1},
        {"closed instead of the digest", {{"digest", "close"}}, false, 1},
    };
    for (const auto& c : cases) {
        // Without the reset, blocks from earlier cases would be counted in this one.
        m_service.reset();
        m_service.setAwardFaults(c.faults);
        EXPECT_EQ(Sender().SendFileOverSocket(File(), kAsset, Md5sum(File())) == AwardSocketResult::Succeeded, c.passes)
            << c.name << "\n"
            << m_log.all();
        EXPECT_EQ(Requests("award_upload_request").size(), c.blocks) << c.name;
    }
}

TEST_F(AwardSocketSenderTest, RequestTooLongForItsBlockIsNotSent)
{
    // The asset name alone is as long as the block, so the request cannot fit whatever the port or
    // file.
    std::string longAsset(2048, 'a');
    EXPECT_EQ(Sender().SendFileOverSocket(File(), longAsset, Md5sum(File())), AwardSocketResult::Unreachable);
    EXPECT_TRUE(Requests("award_upload_request").empty());
    EXPECT_TRUE(m_log.contains("does not fit its 2048-byte block"));

    // 2,047 bytes of text still fit, with one zero after them.
    auto sender = Sender();
    std::string head = "POST http://127.0.0.1:" + std::to_string(m_service.awardPort()) + "/";
    std::string tail = " HTTP/1.0\r\n\r\n";
    // Starts at -1 so that the 0 checked below must have been written by the call.
    std::int64_t offset = -1;
    // The filler makes up the rest of the 2047 bytes. With a five-digit port the head is 28 bytes
    // and the tail 13, which leaves 2006.
    EXPECT_EQ(sender.ConnectAwardSocket(std::string(2047 - head.size() - tail.size(), 'x'), offset),
              AwardSocketResult::Succeeded);
    EXPECT_EQ(offset, 0);
    auto blocks = Requests("award_upload_request");
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0]["text"].get<std::string>().size(), 2047u);
}

TEST_F(AwardSocketSenderTest, SilentServiceFailsWithinTheReceiveTimeOut)
{
    m_service.setAwardFaults({{"stall", 5}});
    auto start = std::chrono::steady_clock::now();
    EXPECT_NE(Sender().SendFileOverSocket(File(), kAsset, Md5sum(File())), AwardSocketResult::Succeeded);
    // With the default two-second bound, two full waits (4 s) fit under this limit and three (6 s)
    // do not.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

// The service drops the connection during the data; the sender connects
// again, sends the request at its offset and goes on from the service's.
// The file is larger than what the loopback buffers can hold, so the drop
// shows while data is still being sent.
TEST_F(AwardSocketSenderTest, DroppedConnectionIsResumedOnANewOne)
{
    std::string large = m_files / "large.wav";
    std::string content(24 * 1024 * 1024, '\0');
    std::mt19937 bytes(11);
    for (auto& c : content) c = static_cast<char>(bytes());
    WriteFile(large, content);
    m_service.setAwardFaults({{"drop_after", 65536}});

    // The service stores and hashes 24 MiB before its digest: time enough for a loaded machine.
    ASSERT_EQ(Sender(std::chrono::seconds(60)).SendFileOverSocket(large, kAsset, Md5sum(large)),
              AwardSocketResult::Succeeded)
        << m_log.all();
    auto blocks = Requests("award_upload_request");
    // Exactly one reconnection: the first request and the one that resumes.
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_THAT(blocks[1]["text"].get<std::string>(), ::testing::Not(HasSubstr("<fileOffset>0</fileOffset>")));
    auto stored = Requests("award_upload_stored");
    ASSERT_EQ(stored.size(), 1u);
    // A matching MD5 shows that the parts sent over the two connections join without a gap or an
    // overlap.
    EXPECT_EQ(stored[0]["md5"], Md5sum(large));
}

TEST_F(AwardSocketSenderTest, NonProcessServerTypes)
{
    for (int type : {2432, 13, 2431, 14}) EXPECT_TRUE(UsesNonProcessServer(type)) << type;
    // Includes close neighbours of the accepted types, so a check widened to a range by one would
    // be caught at 12, 2430 or 2433.
    for (int type : {0, 12, 2430, 2433}) EXPECT_FALSE(UsesNonProcessServer(type)) << type;
}

}  // namespace
