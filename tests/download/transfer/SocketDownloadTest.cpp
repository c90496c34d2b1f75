/*
 * Drives SocketDownload against a local service that can be told to drop, reset, stall or refuse
 * connections, and checks the result, the files on disk and the offset each request asked for. A
 * test puts a file into the served folder, describes it as a TransferFile and adds a local path
 * with At(). Session and timings are set before the download that uses them is built, while faults
 * are set on the service before the transfer they should hit. The service keeps its requests for
 * the whole test, so later steps count from an earlier number or look at the last entry.
 */
#include "download/transfer/SocketDownload.h"
#include "tests/support/LocalService.h"
#include "tests/support/LogCapture.h"
#include "tests/support/PollUntil.h"
#include "tests/support/ProgressRecorder.h"
#include "tests/support/ServerProcess.h"
#include "tests/support/TempDir.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <gtest/gtest.h>
#include <random>
#include <thread>

using namespace plenk;
using plenk::test::EncryptWhereAWrongPhraseFailsPadding;
using plenk::test::LocalService;
using plenk::test::LogCapture;
using plenk::test::Md5sum;
using plenk::test::PollUntil;
using plenk::test::ProgressRecorder;
using plenk::test::ReadFile;
using plenk::test::RunCommand;
using plenk::test::TempDir;
using plenk::test::UnansweredPort;
using plenk::test::WriteFile;
using plenk::test::WriteRandomFile;

namespace {

class SocketDownloadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        session.connection.protocol = "http";
        session.connection.host = "svc.test";
        session.agentToken = "TOKEN-1234-5678";
        session.environment = "QA";
        session.receiveBufferSize = 256 * 1024;
        // Keeps the many reconnections short. Tests that are about the pause itself set a longer
        // one before they build their download.
        timings.reconnectPause = std::chrono::milliseconds(10);
    }

    // A file of random bytes in the served folder.
    TransferFile Serve(const std::string& name, std::int64_t size)
    {
        WriteRandomFile(data / name, size);
        return File(name, size);
    }

    // Only describes a file and creates nothing, so it also serves for names the server does not
    // have and for files made in another way.
    TransferFile File(const std::string& name, std::int64_t size, const std::string& fileLocation = "LOC")
    {
        TransferFile file;
        file.serverHost = "127.0.0.1";
        file.serverPort = std::to_string(service.downloadPort());
        file.serverFileName = name;
        file.metaTypeId = 1;
        file.fileLocation = fileLocation;
        file.fileSize = size;
        return file;
    }

    // One entry for each request the service has read since the test began, in order. Connections
    // that were reset or kept silent after the request count as well; refused ones do not, as no
    // request arrives on them.
    std::vector<double> Offsets()
    {
        std::vector<double> offsets;
        for (const auto& r : service.requestsOf("socket-download"))
            offsets.push_back(std::stod(r["fields"]["fileOffset"].get<std::string>()));
        return offsets;
    }

    // The service is built from data's path, so data must be declared before it. Destruction runs
    // the other way round, and the service goes before its folder.
    TempDir data, work;
    LocalService service{data.path()};
    TransferSession session;
    TransferTimings timings;
    // Shared by the downloads of a test. A request stays in force until Clear(), so a later
    // download would see it too.
    CancelToken cancel;
    ProgressRecorder progress;
};

// Takes the file by value, so one description can be used again for several local paths.
TransferFile At(TransferFile file, const std::string& localPath)
{
    file.localPath = localPath;
    return file;
}

}  // namespace

TEST_F(SocketDownloadTest, ResumesAfterEveryDropUntilTheFileIsWhole)
{
    const std::int64_t size = 200LL << 20;
    auto target = Serve("big.wav", size);
    // The fixed seed makes a failing run repeatable with the same drops.
    std::mt19937_64 random(7);
    std::vector<std::int64_t> drops;
    // Ten drops of at most a tenth of the file each cannot complete it early, so all ten take
    // place. The lower bound of 1 means that every connection brings something.
    for (int i = 0; i < 10; ++i) drops.push_back(std::uniform_int_distribution<std::int64_t>(1, size / 10)(random));
    service.setSocketFaults({{"drop_after", drops}});

    SocketDownload download(session, cancel, &progress, timings);
    ASSERT_EQ(download.Transfer(At(target, work / "big.tmp")), TransferResult::Done);
    EXPECT_EQ(Md5sum(work / "big.tmp"), Md5sum(data / "big.wav"));

    auto offsets = Offsets();
    // Ten dropped connections and the one that finishes. That is more than the five failed
    // attempts which end a transfer, so a connection that brought data must not use those up.
    ASSERT_EQ(offsets.size(), 11u);
    std::int64_t expected = 0;
    for (size_t i = 0; i < offsets.size(); ++i) {
        // A drop counts the bytes of its own connection, not the position in the file. With drops
        // of 300 and 500 bytes the requests would start at 0, 300 and 800.
        EXPECT_EQ(offsets[i], static_cast<double>(expected)) << "request " << i;
        if (i < drops.size()) expected += drops[i];
    }
    EXPECT_EQ(progress.percents.back(), 100);
    // Equal neighbours are allowed, but the percentage must never fall back when a connection is
    // replaced.
    EXPECT_TRUE(std::is_sorted(progress.percents.begin(), progress.percents.end()));
}

TEST_F(SocketDownloadTest, RequestIsSentAsCapturedDirectAndThroughTheProxy)
{
    auto target = Serve("a.wav", 10);
    SocketDownload direct(session, cancel, nullptr, timings);
    ASSERT_EQ(direct.Transfer(At(target, work / "a.tmp")), TransferResult::Done);

    session.connection.proxy_host = "localhost";  // the server itself plays the proxy: it records the whole request
    session.connection.proxy_port = std::to_string(service.downloadPort());
    session.connection.proxy_user = "u";
    session.connection.proxy_pwd = "p";
    SocketDownload proxied(session, cancel, nullptr, timings);
    // Without this the second transfer would find the ten bytes of the first and would not ask
    // from offset 0, and the two requests could not be compared.
    std::filesystem::remove(work / "a.tmp");
    ASSERT_EQ(proxied.Transfer(At(target, work / "a.tmp")), TransferResult::Done);

    std::string document =
        "<downloadAsset><agentToken>TOKEN-1234-5678</agentToken><metaTypeID>1</metaTypeID>"
        "<filename>a.wav</filename><fileOffset>0.000000</fileOffset><fileLocationID>LOC</fileLocationID>"
        "<product></product><environment>QA</environment></downloadAsset>";
    // The XML document stands in the request line itself, as the path of the address. There is no
    // body.
    std::string line = "GET http://127.0.0.1:" + target.serverPort + "/" + document + " HTTP/1.0";
    auto requests = service.requestsOf("socket-download");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0]["request"], line);
    // Only the proxied request has header lines. Host carries the session's service host,
    // svc.test, while the request line keeps the address of the download server.
    EXPECT_EQ(requests[1]["request"], line + "\r\nProxy-Authorization: Basic dTpw\r\nHost: svc.test");
}

TEST_F(SocketDownloadTest, ServiceTextIsEscapedAndControlCharactersNeverReachTheRequest)
{
    auto target = Serve("R&B<live>.wav", 5000);
    target.fileLocation = "<x>";
    SocketDownload download(session, cancel, nullptr, timings);
    ASSERT_EQ(download.Transfer(At(target, work / "rb.tmp")), TransferResult::Done);
    // The service finds the file only if the escaped name turns back into the real one, so a match
    // here covers both directions.
    EXPECT_EQ(ReadFile(work / "rb.tmp"), ReadFile(data / "R&B<live>.wav"));
    auto requests = service.requestsOf("socket-download");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_NE(requests[0]["request"].get<std::string>().find(
                  "<filename>R&amp;B&lt;live&gt;.wav</filename><fileOffset>0.000000</fileOffset>"
                  "<fileLocationID>&lt;x&gt;</fileLocationID>"),
              std::string::npos);

    // The length 6 is needed for the last name: built from the bare literal, the string would end
    // at the zero character and be just "a".
    const std::string bad[] = {"a.wav\r\nX-Injected: 1", "a.wav\n", std::string("a\0.wav", 6)};
    for (const std::string& name : bad) {
        // One field is spoilt at a time, first the name and then the location, so that each is
        // shown to be checked by itself.
        TransferFile injected = target;
        injected.serverFileName = name;
        EXPECT_EQ(download.Transfer(At(injected, work / "i.tmp")), TransferResult::Failed);
        injected = target;
        injected.fileLocation = name;
        EXPECT_EQ(download.Transfer(At(injected, work / "i.tmp")), TransferResult::Failed);
    }
    EXPECT_EQ(service.requestsOf("socket-download").size(), 1u) << "no request with a control character was sent";
}

TEST_F(SocketDownloadTest, ContinuesAfterAnEarlierRoutesPart)
{
    auto target = Serve("part.wav", 3 << 20);
    std::string whole = ReadFile(data / "part.wav");
    WriteFile(work / "part.tmp", whole.substr(0, 1000000));  // what the CDN got before it failed
    SocketDownload download(session, cancel, nullptr, timings);
    ASSERT_EQ(download.Transfer(At(target, work / "part.tmp")), TransferResult::Done);
    EXPECT_EQ(ReadFile(work / "part.tmp"), whole);
    // Exactly one request, starting at the length of the part: nothing that was already on disk is
    // asked for again.
    EXPECT_EQ(Offsets(), std::vector<double>{1000000});
}

TEST_F(SocketDownloadTest, Failures)
{
    auto target = Serve("f.wav", 1 << 20);
    SocketDownload download(session, cancel, nullptr, timings);

    // Five refused reconnections after a drop.
    service.setSocketFaults({{"drop_after", {1000}}, {"refuse_after", 1}});
    // Five pauses of 100 ms give the 500 ms that the transfer must last at least. The object built
    // before this line is meant for the later cases with their short pause.
    timings.reconnectPause = std::chrono::milliseconds(100);
    SocketDownload refused(session, cancel, nullptr, timings);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(refused.Transfer(At(target, work / "r.tmp")), TransferResult::Failed);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500))
        << "five attempts, each with its pause";
    // Only the first request, cut after 1000 bytes, was ever read; the refused connections carried
    // none.
    EXPECT_EQ(Offsets().size(), 1u);
    service.setSocketFaults({{"refuse", false}});

    // A file the server does not have: it closes at once, every time.
    TransferFile missing = target;
    missing.serverFileName = "missing.wav";
    EXPECT_EQ(download.Transfer(At(missing, work / "m.tmp")), TransferResult::Failed);

    // Bad address or port from the reply.
    TransferFile badPort = target;
    // Port numbers end at 65535, so this one cannot be connected to and must not be cut down to a
    // valid number.
    badPort.serverPort = "70000";
    EXPECT_EQ(download.Transfer(At(badPort, work / "p.tmp")), TransferResult::Failed);
    // A local file that cannot be created is reported as a FileError, apart from the Failed that
    // stands for trouble with the server.
    EXPECT_EQ(download.Transfer(At(target, work / "no-such-folder/t.tmp")), TransferResult::FileError);
}

// Connections reset as soon as the request is read: each reconnection waits
// its pause, so a burst of resets is outlasted; a cancel cuts the pause.
TEST_F(SocketDownloadTest, ResetConnectionsAreRetriedAfterThePauseUntilOneServes)
{
    auto target = Serve("reset.wav", 2 << 20);
    // Both numbers lie above the five attempts that a silent or refusing server gets, yet the
    // transfer must still succeed.
    for (int resets : {6, 12}) {
        SCOPED_TRACE(resets);
        const std::size_t before = Offsets().size();
        service.setSocketFaults({{"reset", resets}});
        SocketDownload download(session, cancel, nullptr, timings);
        const std::string temp = work / ("reset-" + std::to_string(resets) + ".tmp");
        ASSERT_EQ(download.Transfer(At(target, temp)), TransferResult::Done);
        EXPECT_EQ(Md5sum(temp), Md5sum(data / "reset.wav"));
        // Each reset connection leaves its request in the list, and the served one adds the last:
        // 6 resets make 7 new entries.
        EXPECT_EQ(Offsets().size(), before + resets + 1);
    }

    // Far longer than the 60 seconds allowed below, so a result within that time can only mean
    // that the cancel ended the pause.
    timings.reconnectPause = std::chrono::minutes(10);
    service.setSocketFaults({{"reset", 1}});
    SocketDownload paused(session, cancel, nullptr, timings);
    const std::size_t before = Offsets().size();
    auto result = std::async(std::launch::async, [&] { return paused.Transfer(At(target, work / "paused.tmp")); });
    // The two new requests are the one that was reset and its reconnection. Waiting for the second
    // makes sure that the cancel falls into the pause and not before it.
    ASSERT_TRUE(PollUntil([&] { return Offsets().size() == before + 2; })) << "the reconnection was sent";
    cancel.Request();  // the served reconnection is read only after the pause, which this cuts
    ASSERT_EQ(result.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "the cancel cut the pause";
    EXPECT_EQ(result.get(), TransferResult::Cancelled);
}

// A server that takes every connection and never sends: each connection
// that stays silent until the receive time-out is one of the five attempts,
// so the delivery fails after five such connections, not after a dozen.
TEST_F(SocketDownloadTest, ASilentServerFailsTheTransferAfterFiveAttempts)
{
    auto target = Serve("silent.wav", 1 << 20);
    timings.receiveTimeout = std::chrono::milliseconds(300);
    struct Case {
        const char* name;
        nlohmann::json faults;
        TransferResult result;
        std::size_t connections;
    };
    // A hundred silent connections are more than the transfer will ever open, so the first case
    // stops by its own limit. In the second the fifth attempt is served, which shows that the last
    // one allowed still counts in full.
    const Case cases[] = {
        {"silent from the first connection", {{"silent", 100}}, TransferResult::Failed, 5},
        {"four silent, then served", {{"silent", 4}}, TransferResult::Done, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The list of requests grows from case to case, so only the difference belongs to this
        // one.
        const std::size_t before = Offsets().size();
        service.setSocketFaults(c.faults);
        SocketDownload download(session, cancel, nullptr, timings);
        EXPECT_EQ(download.Transfer(At(target, work / (std::string(c.name) + ".tmp"))), c.result);
        EXPECT_EQ(Offsets().size() - before, c.connections);
    }
    service.setSocketFaults({{"silent", 0}});
}

TEST_F(SocketDownloadTest, BytesAfterTheAnnouncedSizeAreIgnored)
{
    auto target = Serve("x.wav", 300000);
    const std::string whole = ReadFile(data / "x.wav");
    LogCapture log;
    SocketDownload download(session, cancel, nullptr, timings);

    // Fresh, and resumed from a part already held: only the bytes owed are kept.
    service.setSocketFaults({{"extra", 100}});
    ASSERT_EQ(download.Transfer(At(target, work / "x.tmp")), TransferResult::Done);
    EXPECT_EQ(ReadFile(work / "x.tmp"), whole);
    // The surplus bytes must stay out of the digest as well as out of the file, or a good delivery
    // would look damaged.
    EXPECT_EQ(download.ReceivedMd5(), Md5sum(data / "x.wav"));
    EXPECT_TRUE(log.contains("more bytes than the announced size of x.wav: ignored")) << log.all();

    // 123456 bytes are held, so 176544 are still owed. The limit on a connection is this
    // remainder, not the size of the whole file.
    WriteFile(work / "r.tmp", whole.substr(0, 123456));
    service.setSocketFaults({{"extra", 100}});
    ASSERT_EQ(download.Transfer(At(target, work / "r.tmp")), TransferResult::Done);
    EXPECT_EQ(ReadFile(work / "r.tmp"), whole);
}

TEST_F(SocketDownloadTest, DecryptsWhileReceivingAndResumesACutTransfer)
{
    WriteFile(work / "plain.mov", test::RandomBytes((5 << 20) + 123, 87));
    // A wrong key can by chance leave padding that looks valid. The file is made so that this does
    // not happen with the second phrase, which keeps the last case below from failing now and
    // then.
    EncryptWhereAWrongPhraseFailsPadding(work / "plain.mov", data / "clip.mov.plenk", "phrase", "another phrase");
    // The size is that of the encrypted file, since this is what travels and what offsets refer
    // to.
    const std::int64_t size = static_cast<std::int64_t>(std::filesystem::file_size(data / "clip.mov.plenk"));
    TransferFile file = At(File("clip.mov.plenk", size), work / "clip.tmp");
    file.plainPath = work / "clip.plain.mov";
    session.decryptPassPhrase = "phrase";

    // Cut half-way with no way back: nothing half-decrypted is left.
    service.setSocketFaults({{"drop_after", {size / 2}}, {"refuse_after", 1}});
    SocketDownload cut(session, cancel, nullptr, timings);
    ASSERT_EQ(cut.Transfer(file), TransferResult::Failed);
    // The encrypted half stays, because the next attempt resumes from its length. The plain side
    // starts again from that half, so no plain file may remain.
    EXPECT_EQ(std::filesystem::file_size(work / "clip.tmp"), static_cast<std::uintmax_t>(size / 2));
    EXPECT_FALSE(std::filesystem::exists(file.plainPath));

    // Resumed: the part already held is decrypted first, then the rest as it comes.
    service.setSocketFaults({{"refuse", false}});
    SocketDownload resumed(session, cancel, nullptr, timings);
    ASSERT_EQ(resumed.Transfer(file), TransferResult::Done);
    // The held half is read from disk for decryption and not fetched a second time.
    EXPECT_EQ(Offsets().back(), static_cast<double>(size / 2));
    EXPECT_EQ(ReadFile(file.plainPath), ReadFile(work / "plain.mov"));
    EXPECT_EQ(ReadFile(work / "clip.tmp"), ReadFile(data / "clip.mov.plenk")) << "the received bytes are kept";
    // A file created with rights for its owner alone would fail here; the finished plain copy has
    // to be readable by other users.
    EXPECT_EQ(std::filesystem::status(file.plainPath).permissions() & std::filesystem::perms::others_read,
              std::filesystem::perms::others_read);

    // A wrong pass phrase: the transfer is done (the MD5 decides), no plain file.
    std::filesystem::remove(file.plainPath);
    // With both files gone the whole transfer runs again, and a plain file found afterwards could
    // only come from the wrong phrase.
    std::filesystem::remove(work / "clip.tmp");
    session.decryptPassPhrase = "another phrase";
    SocketDownload wrong(session, cancel, nullptr, timings);
    ASSERT_EQ(wrong.Transfer(file), TransferResult::Done);
    EXPECT_EQ(ReadFile(work / "clip.tmp"), ReadFile(data / "clip.mov.plenk"));
    // Listing the folder also finds a half-decrypted file left under some other name, which a look
    // at plainPath alone would miss. The names are sorted because a directory is read in no fixed
    // order.
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(work.path())) left.push_back(entry.path().filename());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"clip.tmp", "plain.mov"}));
}

TEST_F(SocketDownloadTest, EmptyFileStalledServerAndCancel)
{
    auto empty = Serve("empty.wav", 0);
    SocketDownload download(session, cancel, nullptr, timings);
    EXPECT_EQ(download.Transfer(At(empty, work / "e.tmp")), TransferResult::Done);

    // A stall longer than the receive time-out is a broken connection.
    auto target = Serve("s.wav", 100000);
    service.setSocketFaults({{"stall", {2}}});
    timings.receiveTimeout = std::chrono::milliseconds(500);
    SocketDownload impatient(session, cancel, nullptr, timings);
    EXPECT_EQ(impatient.Transfer(At(target, work / "s.tmp")), TransferResult::Done);
    // One request for the empty file, one that stalled and the reconnection after it.
    EXPECT_EQ(Offsets().size(), 3u);

    service.setSocketFaults({{"stall", {30}}});
    SocketDownload cancelled(session, cancel, nullptr, timings);
    auto start = std::chrono::steady_clock::now();
    std::thread user([&] {
        // The cancel comes before the 500 ms receive time-out, so it meets a download that is
        // still waiting for the stalled server.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        cancel.Request();
    });
    EXPECT_EQ(cancelled.Transfer(At(target, work / "c.tmp")), TransferResult::Cancelled);
    user.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

// A cancel while the connection is still being made ends the download as
// a cancel at once, neither after the connect time-out nor as a failure.
TEST_F(SocketDownloadTest, ACancelEndsAConnectionAttemptUnderWay)
{
    using namespace std::chrono;
    UnansweredPort unanswered;
    TransferFile target = File("never.wav", 1000);
    target.serverPort = std::to_string(unanswered.port());
    // Three times as long as the 30 seconds the test waits below, so a result in time cannot come
    // from this time-out.
    timings.connectTimeout = seconds(90);
    LogCapture log;
    SocketDownload download(session, cancel, nullptr, timings);
    // Both ways into the class make a connection, so both must give way to a cancel. The image
    // variant takes a folder and not a file path.
    const std::pair<const char*, std::function<TransferResult()>> starts[] = {
        {"file", [&] { return download.Transfer(At(target, work / "never.tmp")); }},
        {"primary image", [&] { return download.DownloadPrimaryImage(target, work / "images/"); }},
    };
    for (const auto& [name, start] : starts) {
        SCOPED_TRACE(name);
        // The first round's cancel is still set. Left in place, it would end the second download
        // before it tried to connect.
        cancel.Clear();
        auto result = std::async(std::launch::async, start);
        // Without this wait the cancel could arrive before the connection is begun, and the test
        // would not touch the case it is for.
        const bool underWay = PollUntil([&] { return unanswered.AttemptsUnderWay() == 1; });
        cancel.Request();
        // Checked only after the cancel was requested: a failed ASSERT leaves the function, and
        // the future of std::async then waits in its destructor for the download to end.
        ASSERT_TRUE(underWay) << "the download never tried to connect";
        ASSERT_EQ(result.wait_for(seconds(30)), std::future_status::ready)
            << "the download waited for the 90 s connect time-out";
        EXPECT_EQ(result.get(), TransferResult::Cancelled);
        // No connection attempt may live on after the call has returned.
        EXPECT_EQ(unanswered.AttemptsUnderWay(), 0);
    }
    // Neither message may appear, because a cancel by the user is not to be logged as a failure to
    // connect.
    EXPECT_FALSE(log.contains("Unable to connect")) << log.all();
    EXPECT_FALSE(log.contains("Message Format")) << log.all();
}

TEST_F(SocketDownloadTest, SpeedCapHoldsTheRate)
{
    const std::int64_t size = 1 << 20;
    const double cap = 256 * 1024;
    auto target = Serve("slow.wav", size);
    session.speedLimitBytesPerSecond = static_cast<std::int64_t>(cap);
    ProgressRecorder progress;
    SocketDownload download(session, cancel, &progress, timings);
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(download.Transfer(At(target, work / "slow.tmp")), TransferResult::Done);
    // Measured around the whole call, connecting included. At the cap, 1 MiB at 256 KiB per second
    // needs 4 seconds.
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Never faster than the cap allows, over the whole transfer ...
    EXPECT_LE(size / seconds, cap * 1.1) << "1 MiB at 256 KiB/s takes about 4 s, took " << seconds;
    // ... and not slower than it while the data flows.
    double rate = progress.timeline.BytesPerSecond(size);
    // This rate is taken from the progress reports, so the time spent before the first bytes does
    // not pull it down. The band runs from 230.4 to 281.6 KiB per second.
    EXPECT_GE(rate, cap * 0.9);
    EXPECT_LE(rate, cap * 1.1);
    EXPECT_EQ(Md5sum(work / "slow.tmp"), Md5sum(data / "slow.wav"));
}

TEST_F(SocketDownloadTest, PrimaryImageIsRenamedOnlyWhenWhole)
{
    auto image = Serve("cover_100jpg.jpg", 5000);
    // No size is announced for an image, so the download cannot check its length against one.
    image.fileSize = -1;
    image.metaTypeId = 2432;
    // The folder does not exist yet and has to be made by the download. The slash at the end is
    // needed, as the file name is simply appended.
    std::string folder = work / "Artwork/";
    SocketDownload download(session, cancel, nullptr, timings);
    ASSERT_EQ(download.DownloadPrimaryImage(image, folder), TransferResult::Done);
    EXPECT_EQ(ReadFile(folder + "cover_100jpg.jpg"), ReadFile(data / "cover_100jpg.jpg"));
    EXPECT_EQ(download.DownloadPrimaryImage(image, folder), TransferResult::Done);
    EXPECT_EQ(Offsets().size(), 1u) << "an image already there is not fetched again";

    auto missing = image;
    missing.serverFileName = "none.jpg";
    EXPECT_EQ(download.DownloadPrimaryImage(missing, folder), TransferResult::Failed);
    EXPECT_FALSE(std::filesystem::exists(folder + "none.jpg"));
    // The image is received under the name with .part, and a failure must leave neither that nor
    // the final name. A leftover under the final name would pass for an image already there and
    // never be fetched again.
    EXPECT_FALSE(std::filesystem::exists(folder + "none.jpg.part"));
}

TEST_F(SocketDownloadTest, PrimaryImageAboveTwentyMiBFails)
{
    // One byte above the limit. With no announced size, only counting what arrives can find that
    // out.
    auto image = Serve("huge_100jpg.jpg", SocketDownload::kMaxImageBytes + 1);
    image.fileSize = -1;
    std::string folder = work / "Artwork/";
    SocketDownload download(session, cancel, nullptr, timings);
    EXPECT_EQ(download.DownloadPrimaryImage(image, folder), TransferResult::Failed);
    EXPECT_FALSE(std::filesystem::exists(folder + "huge_100jpg.jpg"));
    EXPECT_FALSE(std::filesystem::exists(folder + "huge_100jpg.jpg.part"));

    // The limit itself is still allowed: an image of exactly kMaxImageBytes is kept.
    auto fits = Serve("big_100jpg.jpg", SocketDownload::kMaxImageBytes);
    fits.fileSize = -1;
    EXPECT_EQ(download.DownloadPrimaryImage(fits, folder), TransferResult::Done);
}

// Over 4 GiB: offsets and sizes past 32 bits. Disabled in the ordinary run;
// ctest runs it under the label "long" (scripts/test.sh: PLENK_LONG_TESTS=1).
TEST_F(SocketDownloadTest, DISABLED_LONG_SixGiBFileWithAMarkPastFourGiB)
{
    const std::int64_t size = 6LL << 30;
    std::string source = data / "six.bin";
    // truncate makes a file that is all zeros, and the mark is written 12345 bytes past 4 GiB
    // without cutting the rest off. Among equal zeros, misplaced data would go unnoticed; the mark
    // makes it show in the digest.
    RunCommand("truncate -s " + std::to_string(size) + " '" + source + "' && printf 'past4GiB' | dd of='" + source +
               "' bs=1 seek=" + std::to_string((4LL << 30) + 12345) + " conv=notrunc status=none");
    // The drop lies just past 4 GiB but before the mark, so the mark arrives over the resumed
    // connection. An offset cut to 32 bits would turn 4294967396 into 100.
    service.setSocketFaults({{"drop_after", {(4LL << 30) + 100}}});
    SocketDownload download(session, cancel, nullptr, timings);
    ASSERT_EQ(download.Transfer(At(File("six.bin", size, ""), work / "six.tmp")), TransferResult::Done);
    EXPECT_EQ(std::filesystem::file_size(work / "six.tmp"), static_cast<std::uintmax_t>(size));
    EXPECT_EQ(Md5sum(work / "six.tmp"), Md5sum(source));
    // A double holds whole numbers of this size exactly, so comparing for equality is sound.
    EXPECT_EQ(Offsets().back(), static_cast<double>((4LL << 30) + 100));
}
