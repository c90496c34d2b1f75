/*
 * Runs real SFTP transfers against an SSH server started for each test, and checks the bytes
 * moved, the progress notices, the error texts and how quickly a transfer gives up. The fixture
 * prepares one endpoint and one set of options that work, and a test copies and changes them for
 * the case it wants. Files are laid directly under the server's root and then asked for by the
 * remote path below that root. A single cancel flag is shared by the transfers of a test, so it
 * has to be false before the next one starts. The last part checks a transfer under a bandwidth
 * cap, and the ids of jobs.
 */
#include "platform/ssh/SftpJob.h"
#include "platform/ssh/SftpTransfer.h"
#include "tests/support/PollUntil.h"
#include "tests/support/ServerProcess.h"
#include "tests/support/SshServer.h"
#include "tests/support/TempDir.h"

#include <filesystem>
#include <future>
#include <gtest/gtest.h>
#include <thread>

using namespace plenk::platform::ssh;
using plenk::test::ReadFile;
using plenk::test::RunCommand;
using plenk::test::SshServer;
using plenk::test::TempDir;
using plenk::test::WriteFile;
using plenk::test::WriteRandomFile;

namespace {

const std::string kPassPhrase = "open sesame 42";

// Counts the entries of the process's descriptor folder. The descriptor that reads the folder is
// counted too, in each call alike, so only the difference between two calls means something.
std::size_t OpenDescriptors()
{
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {}));
}

class SftpTransferTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp leaves at once and the test body does not run, so nothing uses the
        // server pointer while it is still null.
        if (!SshServer::CanRun()) GTEST_SKIP() << "needs root and sshd";
        server = std::make_unique<SshServer>(kPassPhrase);
        WriteFile(work / "known_hosts", server->knownHostsLine());
        endpoint = {server->hostText(), server->user(), server->userKeyPath(), kPassPhrase};
        options.knownHostsFile = work / "known_hosts";
        // This file is not created, so a host key can match only through the file above unless a
        // test sets another one.
        options.userKnownHostsFile = work / "no-such-file";
        options.connectTimeout = std::chrono::milliseconds(5000);
        options.stallTimeout = std::chrono::milliseconds(5000);
    }

    // Takes the path without a leading slash: "Video/v.mp4" is written below the server's root and
    // is "/Video/v.mp4" to a transfer. Returns the path on the local disk.
    std::string Served(const std::string& relative, std::int64_t size)
    {
        std::string path = server->root() + "/" + relative;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        WriteRandomFile(path, size);
        return path;
    }

    std::unique_ptr<SshServer> server;
    TempDir work;
    SftpEndpoint endpoint;
    SftpOptions options;
    std::atomic<bool> cancel{false};
};

}  // namespace

TEST_F(SftpTransferTest, PutCreatesFoldersAndGetBringsTheSameBytesBack)
{
    // An odd size is no multiple of a power-of-two block, so the last block of the transfer is a
    // short one.
    WriteRandomFile(work / "up.bin", 3000001);
    const std::size_t descriptors = OpenDescriptors();
    for (bool keyAsText : {false, true}) {
        SCOPED_TRACE(keyAsText ? "key text" : "key file");
        SftpEndpoint withKey = endpoint;
        // The key field takes either the path of a key file or the text of the key itself; the
        // second round passes the text.
        if (keyAsText) withKey.key = ReadFile(server->userKeyPath());
        std::string remote = keyAsText ? "/Upload/a/b/text.bin" : "/Upload/file.bin";

        std::vector<SftpProgress> seen;
        auto record = [&](const SftpProgress& p) { seen.push_back(p); };
        SftpResult put = SftpPut(withKey, options, work / "up.bin", remote, cancel, record);
        ASSERT_EQ(put.outcome, SftpOutcome::Done) << put.error;
        EXPECT_EQ(ReadFile(server->root() + remote), ReadFile(work / "up.bin"));
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.back().bytes, 3000001u);

        // Both transfers append to the same list. Left in place, the put's last notice of 3000001
        // bytes would stand before the get's first and break the check for rising counts.
        seen.clear();
        SftpResult get = SftpGet(withKey, options, remote, work / "down.bin", cancel, record);
        ASSERT_EQ(get.outcome, SftpOutcome::Done) << get.error;
        EXPECT_EQ(ReadFile(work / "down.bin"), ReadFile(work / "up.bin"));
        ASSERT_FALSE(seen.empty());
        for (size_t i = 1; i < seen.size(); ++i) {
            // Each notice must report new bytes, so equal counts fail; two notices may well fall
            // within the same millisecond, so equal times pass.
            EXPECT_GT(seen[i].bytes, seen[i - 1].bytes);
            EXPECT_GE(seen[i].elapsedMs, seen[i - 1].elapsedMs);
        }
        EXPECT_EQ(seen.back().bytes, 3000001u);
        EXPECT_EQ(seen.back().size, 3000001u);
    }

    // Four transfers have ended by now, a put and a get with each form of the key, and none may
    // have left a file or socket open.
    EXPECT_EQ(OpenDescriptors(), descriptors);

    // An empty file, and a download over an older, longer file.
    Served("Video/empty.mp4", 0);
    // Leaves 21 bytes in the target. The empty download must bring it to 0, which shows that the
    // old content is cut off and not just written over.
    WriteFile(work / "down.bin", "left over from before");
    ASSERT_EQ(SftpGet(endpoint, options, "/Video/empty.mp4", work / "down.bin", cancel, nullptr).outcome,
              SftpOutcome::Done);
    EXPECT_EQ(std::filesystem::file_size(work / "down.bin"), 0u);
}

// A resumed put sends only what the remote file lacks: the remote part is
// written with other bytes than the local file's, so a re-sent part shows.
TEST_F(SftpTransferTest, AResumedPutContinuesAtTheRemoteSize)
{
    const std::uint64_t size = 1000001;
    WriteRandomFile(work / "up.bin", static_cast<long long>(size));
    const std::string local = ReadFile(work / "up.bin");
    struct Case {
        const char* name;
        long long remoteBytes;  // -1: no remote file
        bool resume;
        // The whole remote file after the put. Zeros mark bytes that were there before, local
        // bytes mark those sent.
        std::string expected;
        std::uint64_t resumedAt;
    };
    const std::string zeros(300000, '\0');
    // With 300000 zeros in place, a resumed put sends the last 700001 bytes and the zeros stay. At
    // equal size nothing is sent, so the file stays all zeros. A remote file 10 bytes longer
    // cannot be a part of this one: the put starts again at 0 and the extra bytes must be gone.
    const std::vector<Case> cases = {
        {"no remote file", -1, true, local, 0},
        {"a shorter remote file", 300000, true, zeros + local.substr(300000), 300000},
        {"a remote file of the same size", static_cast<long long>(size), true, std::string(size, '\0'), size},
        {"a larger remote file", static_cast<long long>(size) + 10, true, local, 0},
        {"resume off", 300000, false, local, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The first letter of the case keeps the names apart where the sizes agree: "a300000" for
        // the shorter file, "r300000" with resume off.
        const std::string remote = "/Resume/" + std::string(c.name).substr(0, 1) + std::to_string(c.remoteBytes);
        std::filesystem::create_directories(server->root() + "/Resume");
        if (c.remoteBytes >= 0) WriteFile(server->root() + remote, std::string(c.remoteBytes, '\0'));
        SftpOptions o = options;
        o.resumeAtRemoteSize = c.resume;
        std::vector<SftpProgress> seen;
        SftpResult put =
            SftpPut(endpoint, o, work / "up.bin", remote, cancel, [&](const SftpProgress& p) { seen.push_back(p); });
        ASSERT_EQ(put.outcome, SftpOutcome::Done) << put.error;
        // Compared inside EXPECT_TRUE, so a failure does not print a megabyte of binary data.
        EXPECT_TRUE(ReadFile(server->root() + remote) == c.expected);
        ASSERT_FALSE(seen.empty());
        // The count includes the part that was already there: a put resumed at 300000 ends at
        // 1000001, not at 700001. A put with nothing to send still gives a notice.
        EXPECT_EQ(seen.back().bytes, size);
        EXPECT_EQ(seen.back().size, size);
        EXPECT_EQ(seen.back().resumedAt, c.resumedAt);
    }
}

TEST_F(SftpTransferTest, RefusedConnectionsAndMissingFilesFail)
{
    Served("Video/v.mp4", 1000);
    // A different key under this server's name: what a changed host key looks like.
    RunCommand("ssh-keygen -q -t ed25519 -N '' -f '" + (work / "other") + "'");
    std::string other = ReadFile(work / "other.pub");
    // A public key line ends in a comment; cutting at the last space drops it and the line break,
    // leaving key type and key. The bracketed host with a port is the known_hosts form for a port
    // other than 22.
    WriteFile(work / "changed_hosts",
              "[127.0.0.1]:" + std::to_string(server->port()) + " " + other.substr(0, other.rfind(' ')) + "\n");
    WriteFile(work / "empty_hosts", "");

    struct Case {
        const char* name;
        // Changes fresh copies of the working endpoint and options, so a case differs from a good
        // transfer only in what it sets and does not affect the next.
        std::function<void(SftpEndpoint&, SftpOptions&)> change;
        const char* remote;
        const char* errorPart;
    };
    const std::vector<Case> cases = {
        {"wrong pass phrase", [](auto& e, auto&) { e.passPhrase = "wrong"; }, "/Video/v.mp4", "pass phrase"},
        {"no pass phrase", [](auto& e, auto&) { e.passPhrase.clear(); }, "/Video/v.mp4", "pass phrase"},
        {"key not authorised",
         [&](auto& e, auto&) {
             e.key = work / "other";
             // The other key was made without a pass phrase, so this case gets past loading the
             // key and fails at the server.
             e.passPhrase.clear();
         },
         "/Video/v.mp4", "refused the key"},
        {"unknown host key", [&](auto&, auto& o) { o.knownHostsFile = work / "empty_hosts"; }, "/Video/v.mp4",
         "not in known_hosts"},
        {"no known_hosts at all", [&](auto&, auto& o) { o.knownHostsFile.clear(); }, "/Video/v.mp4",
         "not in known_hosts"},
        {"changed host key", [&](auto&, auto& o) { o.knownHostsFile = work / "changed_hosts"; }, "/Video/v.mp4",
         "changed"},
        {"missing remote file", [](auto&, auto&) {}, "/Video/none.mp4", "cannot open /Video/none.mp4"},
        {"bad port", [](auto& e, auto&) { e.host = "127.0.0.1:99999"; }, "/Video/v.mp4", "bad transfer host"},
        {"nothing listening",
         [](auto& e, auto&) { e.host = "127.0.0.1:" + std::to_string(plenk::test::FreeLoopbackPort()); },
         "/Video/v.mp4", "cannot connect"},
    };
    const std::size_t descriptors = OpenDescriptors();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SftpEndpoint e = endpoint;
        SftpOptions o = options;
        c.change(e, o);
        SftpResult result = SftpGet(e, o, c.remote, work / "out.bin", cancel, nullptr);
        EXPECT_EQ(result.outcome, SftpOutcome::Failed);
        EXPECT_NE(result.error.find(c.errorPart), std::string::npos) << result.error;
        // Error texts get shown and logged, so the pass phrase must not appear in them.
        EXPECT_EQ(result.error.find(kPassPhrase), std::string::npos);
    }
    EXPECT_EQ(OpenDescriptors(), descriptors) << "every socket and file is closed again";
    // A match in the user's own known_hosts is enough, as with OpenSSH.
    SftpOptions userFile = options;
    // The program's own file once lacks the host and once holds a different key for it; a match in
    // the user's file outweighs both.
    for (const char* programFile : {"empty_hosts", "changed_hosts"}) {
        userFile.knownHostsFile = work / programFile;
        userFile.userKnownHostsFile = work / "known_hosts";
        EXPECT_EQ(SftpGet(endpoint, userFile, "/Video/v.mp4", work / "out.bin", cancel, nullptr).outcome,
                  SftpOutcome::Done);
    }
}

TEST_F(SftpTransferTest, CancelAndStallEndTheTransferPromptly)
{
    Served("Video/big.mp4", 64 << 20);
    std::atomic<std::uint64_t> bytes{0};
    auto start = std::chrono::steady_clock::now();
    SftpOptions slow = options;
    // One request of 16 KiB at a time makes 4096 round trips of the 64 MiB file, so the cancel
    // after the first MiB comes long before the end.
    slow.requestsInFlight = 1;
    slow.requestSize = 16 * 1024;
    SftpResult result = SftpGet(endpoint, slow, "/Video/big.mp4", work / "big.bin", cancel, [&](const SftpProgress& p) {
        bytes = p.bytes;
        if (p.bytes > (1 << 20)) cancel = true;
    });
    EXPECT_EQ(result.outcome, SftpOutcome::Cancelled);
    EXPECT_LT(bytes.load(), 64u << 20);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    // The flag stays set after a cancelled transfer, and the next one would end as Cancelled
    // instead of reaching its time-out.
    cancel = false;

    // A peer that accepts the connection and never speaks: the handshake
    // waits only as long as the stall time-out.
    plenk::test::SilentServer peer;
    SftpEndpoint silent = endpoint;
    silent.host = "127.0.0.1:" + std::to_string(peer.port());
    SftpOptions impatient = options;
    // Well below the 5 seconds allowed further down; the fixture's own 5000 ms would already break
    // that limit.
    impatient.stallTimeout = std::chrono::milliseconds(500);
    start = std::chrono::steady_clock::now();
    result = SftpGet(silent, impatient, "/Video/big.mp4", work / "big.bin", cancel, nullptr);
    EXPECT_EQ(result.outcome, SftpOutcome::Failed);
    EXPECT_NE(result.error.find("time-out"), std::string::npos) << result.error;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));

    // A host that never answers the connection: a cancel ends the attempt
    // long before its time-out.
    plenk::test::UnansweredPort unanswered;
    SftpEndpoint unreachable = endpoint;
    unreachable.host = "127.0.0.1:" + std::to_string(unanswered.port());
    SftpOptions patient = options;
    patient.connectTimeout = std::chrono::seconds(90);
    // Runs on its own thread so that this one can cancel it. It uses the locals above by
    // reference; the future is declared after them and its destructor waits for the thread, so
    // they outlive it.
    auto attempt = std::async(std::launch::async, [&] {
        return SftpGet(unreachable, patient, "/Video/big.mp4", work / "big.bin", cancel, nullptr);
    });
    // Waits until the connection attempt is seen, so the cancel arrives during the connect and not
    // before it.
    const bool underWay = plenk::test::PollUntil([&] { return unanswered.AttemptsUnderWay() == 1; });
    // Set before the assertions: a failed one returns from the test, and the future's destructor
    // would then wait out the 90 seconds.
    cancel = true;
    ASSERT_TRUE(underWay) << "the transfer never tried to connect";
    ASSERT_EQ(attempt.wait_for(std::chrono::seconds(30)), std::future_status::ready)
        << "the transfer waited for the 90 s connect time-out";
    result = attempt.get();
    EXPECT_EQ(result.outcome, SftpOutcome::Cancelled) << result.error;
    EXPECT_EQ(unanswered.AttemptsUnderWay(), 0);
}

namespace {

// A cap that either grants every request at once (a link slower than the
// cap) or only when waited for; it counts the bytes it was charged.
class StandInPacer final : public TransferPacer {
public:
    explicit StandInPacer(bool grantsAtOnce) : m_grantsAtOnce(grantsAtOnce) {}
    std::size_t WaitForAllowance() override { return kGrant; }
    // Zero means nothing may be sent right now, which leaves WaitForAllowance as the only way to
    // get a grant.
    std::size_t AllowanceNow() override { return m_grantsAtOnce ? kGrant : 0; }
    void Consume(std::size_t bytes) override { charged += bytes; }

    std::uint64_t charged = 0;

private:
    // 1 MiB is more than the 8 reads of 64 KiB the test allows in flight, so that number sets the
    // limit and not the size of a grant.
    static constexpr std::size_t kGrant = 1 << 20;
    bool m_grantsAtOnce;
};

}  // namespace

// Under a cap, the reads the pacer grants go out together, so a long link
// stays busy; none goes out that the pacer did not grant.
TEST_F(SftpTransferTest, ACappedGetKeepsTheGrantedReadsOutstanding)
{
    // Makes 30 full reads of 65536 bytes and a last one of 33923, so the total charged also shows
    // that the short read is charged at its real length.
    const std::uint64_t size = 2000003;
    Served("Video/capped.mp4", static_cast<std::int64_t>(size));
    SftpOptions capped = options;
    capped.requestSize = 64 * 1024;
    capped.requestsInFlight = 8;
    struct Case {
        const char* name;
        bool grantsAtOnce;
        std::uint64_t outstanding;  // the most asked for and not yet taken, seen at a progress notice
    };
    // With 8 reads out, a notice comes when one has been taken and not yet replaced, leaving 7, or
    // 458752 bytes. Without grants at once a single read is out, and at its notice nothing is
    // left.
    const std::vector<Case> cases = {
        {"grants at once", true, 7 * 64 * 1024},
        {"grants only when waited for", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StandInPacer pacer(c.grantsAtOnce);
        capped.pacer = &pacer;
        std::uint64_t mostOutstanding = 0;
        SftpResult get = SftpGet(endpoint, capped, "/Video/capped.mp4", work / "capped.bin", cancel,
                                 [&](const SftpProgress& p) {
                                     // The subtraction is unsigned: bytes reported before they
                                     // were charged would wrap to a huge number and fail the
                                     // comparison below.
                                     mostOutstanding = std::max(mostOutstanding, pacer.charged - p.bytes);
                                 });
        ASSERT_EQ(get.outcome, SftpOutcome::Done) << get.error;
        EXPECT_EQ(mostOutstanding, c.outstanding);
        EXPECT_EQ(pacer.charged, size) << "every byte charged once";
        EXPECT_TRUE(ReadFile(work / "capped.bin") == ReadFile(server->root() + "/Video/capped.mp4"));
    }
}

// The id names the job in every line its own thread logs, so it is fixed
// before that thread starts.
TEST(SftpJobTest, IdIsKnownBeforeTheJobStarts)
{
    plenk::platform::ssh::SftpJob first, second;
    EXPECT_FALSE(first.id().empty());
    EXPECT_NE(first.id(), second.id());
}
