// The socket route's request through a real proxy that asks for a Basic
// login: the credentials must pass whatever the length of "user:password".
#include "download/transfer/SocketDownload.h"
#include "tests/support/LocalService.h"
#include "tests/support/ServerProcess.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

using namespace plenk;
using plenk::test::FreeLoopbackPort;
using plenk::test::LocalService;
using plenk::test::StartTinyProxy;
using plenk::test::TempDir;
using plenk::test::WriteRandomFile;

namespace {

TEST(SocketProxyLoginTest, EveryCredentialLengthPassesTheProxy)
{
    TempDir data, work;
    LocalService service{data.path()};
    WriteRandomFile(data / "a.wav", 1000);

    // "ab:cde" is 3n bytes long, "ab:cdef" 3n+1, "ab:cd" 3n+2: Base64 with no, two and one "=".
    for (const char* password : {"cde", "cdef", "cd"}) {
        SCOPED_TRACE(password);
        TempDir proxyDir;
        const int proxyPort = FreeLoopbackPort();
        const auto proxy = StartTinyProxy(proxyDir.path(), proxyPort, "ab", password);
        ASSERT_TRUE(proxy->running());
        service.reset();

        TransferSession session;
        session.connection.protocol = "http";
        session.connection.host = "svc.test";
        session.connection.proxy_host = "127.0.0.1";
        session.connection.proxy_port = std::to_string(proxyPort);
        session.connection.proxy_user = "ab";
        session.connection.proxy_pwd = password;
        session.agentToken = "TOKEN-1234-5678";
        TransferTimings timings;
        timings.reconnectPause = std::chrono::milliseconds(10);
        CancelToken cancel;
        TransferFile file;
        file.serverHost = service.host();
        file.serverPort = std::to_string(service.downloadPort());
        file.serverFileName = "a.wav";
        file.metaTypeId = 1;
        file.fileLocation = "LOC";
        file.fileSize = 1000;
        file.localPath = work / (std::string(password) + ".tmp");
        // The service's headerless answer is no HTTP reply to the proxy; what
        // matters here is that the proxy let the request through to the service.
        SocketDownload(session, cancel, nullptr, timings).Transfer(file);

        auto requests = service.requestsOf("socket-download");
        ASSERT_FALSE(requests.empty()) << "the proxy refused the login";
        EXPECT_EQ(requests[0]["fields"]["filename"], "a.wav");
    }
}

}  // namespace
