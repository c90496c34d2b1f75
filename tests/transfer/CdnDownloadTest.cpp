#include "download/accelerated/DeliveryTransfer.h"
#include "download/transfer/CdnDownload.h"
#include "tests/support/LocalService.h"
#include "tests/support/ServerProcess.h"
#include "tests/support/TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <memory>

using namespace plenk;
using namespace plenk::test;

namespace {

// nginx serving a folder, behind Basic authentication for /private/.
class CdnDownloadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetConnectionSettings({});
        const std::string d = conf.path();
        int status = 0;
        RunCommand("printf 'u:%s\\n' \"$(openssl passwd -apr1 p)\" > '" + d + "/htpasswd'", &status);
        ASSERT_EQ(status, 0);
        port = FreeLoopbackPort();
        std::filesystem::create_directories(files / "private");
        nginx = StartNginx(d, port,
                           "  root " + files.path() +
                               ";\n"
                               "  location /private/ { auth_basic cdn; auth_basic_user_file " +
                               d + "/htpasswd; }\n");
        ASSERT_TRUE(nginx->running()) << ReadFile(conf / "error.log");
        options.agentToken = "TOKEN-CDN-0001";
        options.receiveBufferSize = 64 * 1024;
    }

    std::int64_t Serve(const std::string& name, std::int64_t size)
    {
        WriteRandomFile(files / name, size);
        return size;
    }

    std::string Host() const { return "127.0.0.1:" + std::to_string(port); }

    TempDir conf, files, work;
    int port = 0;
    std::unique_ptr<ServerProcess> nginx;
    DownloadRouteOptions options;
    std::atomic<bool> cancel{false};
};

}  // namespace

TEST(CdnUrl, PartsAndSchemes)
{
    auto parts = SplitCdnUrl("http://u:p@cdn.test/a/b.wav");
    EXPECT_EQ(parts.user, "u");
    EXPECT_EQ(parts.password, "p");
    EXPECT_EQ(parts.path, "/a/b.wav");
    parts = SplitCdnUrl("http://cdn.test/a/b:c@d.wav");
    EXPECT_EQ(parts.user, "");
    EXPECT_EQ(parts.password, "");
    EXPECT_EQ(parts.path, "/a/b:c@d.wav");
    EXPECT_EQ(ChooseAuthScheme(0x1F), 0x10u);
    EXPECT_EQ(ChooseAuthScheme(0x0A), 0x2u);
    EXPECT_EQ(ChooseAuthScheme(0x09), 0x8u);
    EXPECT_EQ(ChooseAuthScheme(0), 0u);
}

TEST_F(CdnDownloadTest, WithUrlCredentialsAndWithout)
{
    auto size = Serve("private/song.wav", 5 << 20);
    CdnDownload cdn(options, cancel, nullptr);
    ASSERT_EQ(cdn.DownloadFromCdn("http://u:p@cdn.example/private/song.wav", work / "a.tmp", size, Host()),
              kDownloadDone);
    EXPECT_EQ(Md5sum(work / "a.tmp"), Md5sum(files / "private/song.wav"));

    EXPECT_EQ(cdn.DownloadFromCdn("http://u:wrong@cdn.example/private/song.wav", work / "b.tmp", size, Host()),
              kDownloadFailed);
    EXPECT_EQ(std::filesystem::file_size(work / "b.tmp"), 0u) << "a 401's body is never written";
    EXPECT_EQ(cdn.DownloadFromCdn("http://cdn.example/missing.wav", work / "c.tmp", size, Host()), kDownloadFailed);
}

TEST_F(CdnDownloadTest, ResumesWithRangeAndHandsOverToTheSocketRoute)
{
    auto size = Serve("song.wav", 3 << 20);
    std::string whole = ReadFile(files / "song.wav");
    WriteFile(work / "r.tmp", whole.substr(0, 1234567));
    CdnDownload cdn(options, cancel, nullptr);
    ASSERT_EQ(cdn.DownloadFromCdn("http://cdn.example/song.wav", work / "r.tmp", size, Host()), kDownloadDone);
    EXPECT_EQ(ReadFile(work / "r.tmp"), whole);
    EXPECT_NE(ReadFile(conf / "access.log").find(" 206 "), std::string::npos);

    // The CDN's copy is shorter than announced: the route fails and keeps what
    // came; the socket route then continues from there.
    WriteFile(files / "short.wav", whole.substr(0, 2000000));
    ASSERT_EQ(cdn.DownloadFromCdn("http://cdn.example/short.wav", work / "s.tmp", size, Host()), kDownloadFailed);
    EXPECT_EQ(std::filesystem::file_size(work / "s.tmp"), 2000000u);

    TempDir served;
    std::filesystem::copy_file(files / "song.wav", served / "song.wav");
    LocalService service(served.path());
    SocketDownload socket(options, cancel, nullptr);
    ASSERT_EQ(socket.DownloadFromServer({"127.0.0.1", std::to_string(service.downloadPort()), "song.wav", 1, "", size},
                                        work / "s.tmp"),
              kDownloadDone);
    EXPECT_EQ(ReadFile(work / "s.tmp"), whole);
}

TEST_F(CdnDownloadTest, CancelEndsTheTransfer)
{
    auto size = Serve("big.wav", 20 << 20);
    options.speedLimitBytesPerSecond = 1 << 20;
    CdnDownload cdn(options, cancel, nullptr);
    std::thread user([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        cancel = true;
    });
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(cdn.DownloadFromCdn("http://cdn.example/big.wav", work / "big.tmp", size, Host()), kDownloadCancelled);
    user.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(CdnDownloadTest, RouteChoiceTriesTheCdnThenTheSocketServer)
{
    auto size = Serve("route.wav", 2 << 20);
    std::string whole = ReadFile(files / "route.wav");
    WriteFile(files / "short.wav", whole.substr(0, 700000));  // the CDN's copy is cut short
    TempDir served;
    std::filesystem::copy_file(files / "route.wav", served / "route.wav");
    LocalService service(served.path());

    AgentSettings settings;
    settings.devovovar_protocol = Host();
    CdnDownload cdn(options, cancel, nullptr);
    SocketDownload socket(options, cancel, nullptr);
    DeliveryRoutes routes{&settings, &cancel, nullptr, &socket, &cdn};

    DownloadItem item;
    item.MetaTypeID = 1;
    item.FileSize = static_cast<double>(size);
    item.ManagerDownloadHost = "127.0.0.1";
    item.ManagerDownloadPort = std::to_string(service.downloadPort());
    item.server_file_name = "route.wav";
    item.DevoVovarUrl = "http://cdn.example/route.wav";
    item.temporary_path = work / "whole.tmp";
    ASSERT_EQ(TransferDelivery(item, routes), kDownloadDone);
    EXPECT_EQ(ReadFile(item.temporary_path), whole);
    EXPECT_TRUE(service.requestsOf("socket-download").empty()) << "the CDN had it all";

    item.DevoVovarUrl = "http://cdn.example/short.wav";
    item.temporary_path = work / "short.tmp";
    ASSERT_EQ(TransferDelivery(item, routes), kDownloadDone);
    EXPECT_EQ(ReadFile(item.temporary_path), whole);
    auto requests = service.requestsOf("socket-download");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["fields"]["fileOffset"], "700000.000000") << "the socket route goes on from the CDN's part";
}
