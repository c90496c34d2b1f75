#include "download/transfer/DownloadAssetRequest.h"
#include "download/transfer/SocketDownload.h"
#include "download/transfer/TransferEstimate.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

using namespace plenk;

TEST(DownloadAssetRequest, DocumentAndRequestLines)
{
    std::string doc = BuildDownloadAssetRequest("T", 1, "song.wav", "L", "", "PROD", 0);
    EXPECT_EQ(doc,
              "<downloadAsset><agentToken>T</agentToken><metaTypeID>1</metaTypeID><filename>song.wav</filename>"
              "<fileOffset>0.000000</fileOffset><fileLocationID>L</fileLocationID><product></product>"
              "<environment>PROD</environment></downloadAsset>");
    EXPECT_NE(BuildDownloadAssetRequest("T", 1, "a", "", "", "", 6442450944.0)
                  .find("<fileOffset>6442450944.000000</fileOffset>"),
              std::string::npos);

    ConnectionSettings direct;
    direct.protocol = "http";
    direct.host = "svc.test";
    EXPECT_EQ(BuildSocketRequestLine(direct, "10.1.2.3", "7000", "<d/>"),
              "GET http://10.1.2.3:7000/<d/> HTTP/1.0\r\n\r\n");

    ConnectionSettings proxy = direct;
    proxy.proxy_host = "proxy.test";
    proxy.proxy_port = "3128";
    EXPECT_EQ(BuildSocketRequestLine(proxy, "10.1.2.3", "7000", "<d/>"),
              "GET http://10.1.2.3:7000/<d/> HTTP/1.0\r\nHost: svc.test\r\n\r\n");
    proxy.proxy_user = "u";
    proxy.proxy_pwd = "p";
    std::string base64 = plenk::test::RunCommand("printf 'u:p' | base64");
    base64.pop_back();
    EXPECT_EQ(BuildSocketRequestLine(proxy, "10.1.2.3", "7000", "<d/>"),
              "GET http://10.1.2.3:7000/<d/> HTTP/1.0\r\nProxy-Authorization: Basic " + base64 +
                  "\r\nHost: svc.test\r\n\r\n");

    EXPECT_EQ(MaskAgentToken("<agentToken>ABCDEF-123</agentToken>", "ABCDEF-123"), "<agentToken>ABCD...</agentToken>");
}

TEST(TransferEstimate, Texts)
{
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
    EXPECT_EQ(TransferPercent(0, 0), 100);
    EXPECT_EQ(TransferPercent(6LL << 30, 6LL << 30), 100);
    EXPECT_EQ(DownloadTrayText(42, "A - T", true), "Downloaded 42% of A - T.scc");
}

TEST(PrimaryImage, FileNameFromTheRelease)
{
    EXPECT_EQ(PrimaryImageFileName("https://svc.test/img/cover_200jpg.jpg"), "cover_100jpg.jpg");
    EXPECT_EQ(PrimaryImageFileName("cover.png"), "cover.png");
    EXPECT_EQ(PrimaryImageFileName("No Primary Image"), "");
    EXPECT_EQ(PrimaryImageFileName(""), "");
    EXPECT_EQ(PrimaryImageFileName("a/.."), "_");
    EXPECT_EQ(ReceiveBufferSize(0), 8u * 1024);
    EXPECT_EQ(ReceiveBufferSize(6), 512u * 1024);
    EXPECT_EQ(ReceiveBufferSize(99), 512u * 1024);
}
