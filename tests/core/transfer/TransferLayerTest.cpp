/*
 * Checks the parts a transfer is put together from: the request document and the line that carries
 * it, the progress texts, the buffer size table, the settings snapshot and the local file that
 * receives the data. Apart from the local file, these are computed from their arguments and
 * compared with exact values. The local file tests write through the real descriptor, and their
 * last part reuses a file that an earlier case left behind.
 */
#include "core/transfer/DownloadAssetRequest.h"
#include "core/transfer/LocalTarget.h"
#include "core/transfer/TransferEstimate.h"
#include "core/transfer/TransferSession.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <unistd.h>

using namespace plenk;
using plenk::test::ReadFile;
using plenk::test::TempDir;
using plenk::test::WriteFile;

TEST(DownloadAssetRequest, DocumentAndRequestLines)
{
    std::string doc = BuildDownloadAssetRequest("T", 1, "song.wav", "L", "", "PROD", 0);
    EXPECT_EQ(doc,
              "<downloadAsset><agentToken>T</agentToken><metaTypeID>1</metaTypeID><filename>song.wav</filename>"
              "<fileOffset>0.000000</fileOffset><fileLocationID>L</fileLocationID><product></product>"
              "<environment>PROD</environment></downloadAsset>");
    // The offset is a floating-point number printed in full: 6 GiB does not fit 32 bits, and an
    // exponent form would not match.
    EXPECT_NE(BuildDownloadAssetRequest("T", 1, "a", "", "", "", 6442450944.0)
                  .find("<fileOffset>6442450944.000000</fileOffset>"),
              std::string::npos);

    ConnectionSettings direct;
    direct.protocol = "http";
    direct.host = "svc.test";
    EXPECT_EQ(BuildSocketRequestLine(direct, "10.1.2.3", "7000", "<d/>"),
              "GET http://10.1.2.3:7000/<d/> HTTP/1.0\r\n\r\n");

    // With a proxy set, the URL keeps the numeric address while a Host header names the service;
    // the direct form above has no such header.
    ConnectionSettings proxy = direct;
    proxy.proxy_host = "proxy.test";
    proxy.proxy_port = "3128";
    EXPECT_EQ(BuildSocketRequestLine(proxy, "10.1.2.3", "7000", "<d/>"),
              "GET http://10.1.2.3:7000/<d/> HTTP/1.0\r\nHost: svc.test\r\n\r\n");
    proxy.proxy_user = "u";
    proxy.proxy_pwd = "p";
    // printf adds no line break that would be encoded with the pair, and pop_back drops the one
    // base64 prints after its result, "dTpw".
    std::string base64 = plenk::test::RunCommand("printf 'u:p' | base64");
    base64.pop_back();
    EXPECT_EQ(BuildSocketRequestLine(proxy, "10.1.2.3", "7000", "<d/>"),
              "GET http://10.1.2.3:7000/<d/> HTTP/1.0\r\nProxy-Authorization: Basic " + base64 +
                  "\r\nHost: svc.test\r\n\r\n");

    EXPECT_EQ(MaskAgentToken("<agentToken>ABCDEF-123</agentToken>", "ABCDEF-123"), "<agentToken>ABCD...</agentToken>");
}

TEST(TransferEstimate, Texts)
{
    // Row one: 2048000 bytes in 2 s is 1024000 bytes/s, or 1000 KB/s, and 1024000 bytes take 1 s.
    // Row three: 11389108224 / 1048576 is 10861.5 s, cut to 10861, which is 03:01:01. The rows
    // with 0 seconds must give zeros, not a division by zero.
    struct Case {
        std::int64_t delta, received, total;
        int seconds;
        const char* time;
        const char* rate;
    } cases[] = {
        {2048000, 0, 1024000, 2, "Estimated Time Remaining: 00:00:01", "Transfer Rate: 1000 KB/s"},
        {2048000, 0, 368640000, 2, "Estimated Time Remaining: 00:06:00", "Transfer Rate: 1000 KB/s"},
        {1024 * 1024, 0, 11389108224LL, 1, "Estimated Time Remaining: 03:01:01", "Transfer Rate: 1024 KB/s"},
        {0, 0, 100, 0, "Estimated Time Remaining: 00:00:00", "Transfer Rate: 0 KB/s"},
        {100, 0, 100, 0, "Estimated Time Remaining: 00:00:00", "Transfer Rate: 0 KB/s"},
    };
    for (const auto& c : cases) {
        auto texts = ComputeTransferEstimate(c.delta, c.received, c.total, c.seconds);
        EXPECT_EQ(texts.timeText, c.time);
        EXPECT_EQ(texts.rateText, c.rate);
    }
    EXPECT_EQ(TransferPercent(50, 200), 25);
    // An empty transfer counts as finished, which also avoids dividing by a total of 0.
    EXPECT_EQ(TransferPercent(0, 0), 100);
    EXPECT_EQ(TransferPercent(6LL << 30, 6LL << 30), 100);
    EXPECT_EQ(DownloadTrayText(42, "A - T", true), "Downloaded 42% of A - T.scc");
}

TEST(DownloadAssetRequest, ServiceTextCannotAddElementsOrLines)
{
    std::string doc = BuildDownloadAssetRequest("T", 1, "a<b>&\"c'.wav", "<x>", "P&Q", "", 0);
    // Each special character is escaped once: a "<" must not end up as "&amp;lt;".
    EXPECT_NE(doc.find("<filename>a&lt;b&gt;&amp;&quot;c&apos;.wav</filename>"), std::string::npos) << doc;
    EXPECT_NE(doc.find("<fileLocationID>&lt;x&gt;</fileLocationID>"), std::string::npos) << doc;
    EXPECT_NE(doc.find("<product>P&amp;Q</product>"), std::string::npos) << doc;

    EXPECT_TRUE(IsRequestLineSafe("song name (1).wav"));
    for (const char* bad : {"a\r\nHost: evil", "a\nb", "tab\there", "del\x7f"})
        EXPECT_FALSE(IsRequestLineSafe(bad)) << bad;
    // The explicit length keeps the NUL and the "b"; from a plain literal the string would end
    // after "a".
    EXPECT_FALSE(IsRequestLineSafe(std::string("a\0b", 3)));
}

TEST(ReceiveBufferSize, TableByIndex)
{
    // Indexes 0 to 6 double from 8192, but 7 breaks the series with 638976 and 8 takes the value
    // doubling would give at 7. Outside 0 to 8 the size is 64.
    const std::pair<int, std::size_t> sizes[] = {{0, 8192},    {1, 16384},  {2, 32768},  {3, 65536},
                                                 {4, 131072},  {5, 262144}, {6, 524288}, {7, 638976},
                                                 {8, 1048576}, {9, 64},     {-1, 64},    {99, 64}};
    for (auto [index, bytes] : sizes) EXPECT_EQ(ReceiveBufferSize(index), bytes) << index;
}

TEST(TransferSession, SnapshotTakesTheSettingsOnce)
{
    AgentSettings settings;
    settings.agent_token = "TOKEN-1";
    settings.product = "P";
    settings.environment = "QA";
    settings.download_buffer_size = 7;
    settings.limit_download_speed = 1;
    settings.limit_download_speed_limit = 100;  // KB/s
    settings.devovovar_protocol = "cdn.test:8080";
    settings.has_permission_83 = 1;
    settings.aspera_download_host = "sftp.test";
    settings.downloadAccelSpeed = 8000;  // kbit/s
    ConnectionSettings connection;
    connection.proxy_host = "proxy.test";

    TransferSession session = TakeTransferSession(settings, connection);
    settings.agent_token = "TOKEN-2";  // a reload while the job runs
    settings.download_buffer_size = 0;
    EXPECT_EQ(session.agentToken, "TOKEN-1");
    EXPECT_EQ(session.product, "P");
    EXPECT_EQ(session.environment, "QA");
    EXPECT_EQ(session.receiveBufferSize, 638976u);
    // Kilobytes here are 1024 bytes, but the kilobits of the accelerated speed are 1000 bits: 8000
    // * 1000 / 8 = 1000000 bytes/s.
    EXPECT_EQ(session.speedLimitBytesPerSecond, 100 * 1024);
    EXPECT_EQ(session.cdnHost, "cdn.test:8080");
    EXPECT_TRUE(session.acceleratedPermitted);
    EXPECT_EQ(session.acceleratedDownload.host, "sftp.test");
    EXPECT_EQ(session.acceleratedBytesPerSecond, 1000000);
    EXPECT_EQ(session.connection.proxy_host, "proxy.test");

    // This field is the switch: at 0 the stored limit of 100 is ignored, and 0 in the session
    // means no limit was taken over.
    settings.limit_download_speed = 0;
    settings.has_permission_83 = 2;
    session = TakeTransferSession(settings, connection);
    EXPECT_EQ(session.speedLimitBytesPerSecond, 0);
    EXPECT_FALSE(session.acceleratedPermitted) << "only exactly 1 permits";
}

TEST(LocalTarget, ResumesFromAPartAndStartsAfreshWhenItCannot)
{
    TempDir dir;
    // Existing bytes are kept only if the route can resume, the size is known and the file is no
    // longer than it: 4 or 10 of 10 bytes stay, 11 of 10 do not.
    struct Case {
        const char* name;
        const char* before;  // nullptr: no file yet
        std::int64_t size;
        LocalTarget::Start start;
        std::int64_t held;
    } cases[] = {
        {"new file", nullptr, 10, LocalTarget::Start::Resume, 0},
        {"part of the delivery", "abcd", 10, LocalTarget::Start::Resume, 4},
        {"whole delivery", "abcdefghij", 10, LocalTarget::Start::Resume, 10},
        {"longer than announced", "abcdefghijk", 10, LocalTarget::Start::Resume, 0},
        {"unknown size", "abcd", -1, LocalTarget::Start::Resume, 0},
        {"route that cannot resume", "abcd", 10, LocalTarget::Start::Fresh, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir / c.name;
        if (c.before) WriteFile(path, c.before);
        LocalTarget target(path, c.size, c.start);
        ASSERT_TRUE(target.ready());
        EXPECT_EQ(target.held(), c.held);
        ASSERT_EQ(write(target.fd(), "Z", 1), 1);
        EXPECT_EQ(target.Close(TransferResult::Done), TransferResult::Done);
        // The test on held also keeps the null pointer of the "new file" case out of std::string.
        std::string expected = c.held ? std::string(c.before).substr(0, static_cast<size_t>(c.held)) : "";
        EXPECT_EQ(ReadFile(path), expected + "Z") << "writes go on at the end of what is kept";
    }

    // The loop left "abcdZ" here, hence 5. Writing only four bytes after Restart proves the file
    // was emptied: had it merely been rewound, the "Z" would still follow "0123". Closing as
    // Failed keeps what was written.
    LocalTarget restarted(dir / "part of the delivery", 10);
    ASSERT_EQ(restarted.held(), 5);
    ASSERT_TRUE(restarted.Restart());
    EXPECT_EQ(restarted.held(), 0);
    ASSERT_EQ(write(restarted.fd(), "0123", 4), 4);
    restarted.Close(TransferResult::Failed);
    EXPECT_EQ(ReadFile(dir / "part of the delivery"), "0123");

    LocalTarget missing(dir / "no-such-folder/t.tmp", 10);
    EXPECT_FALSE(missing.ready());
    EXPECT_TRUE(missing.cannotOpen());
    // Close may be called though no file was opened, and hands back the result it was given.
    EXPECT_EQ(missing.Close(TransferResult::Failed), TransferResult::Failed);
}
