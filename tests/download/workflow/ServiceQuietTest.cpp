// The local service's quiet point, on which the kill sweeps count what a
// killed program sent: a request still on its way when its sender is reaped
// is among the service's requests once the service is quiet.
#include "tests/support/LocalService.h"

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace plenk::test;

// A client killed with its report half sent; the socket lives on in a
// process of its own, which sends the rest once let go. Whenever that comes,
// the service is quiet only after it took the whole report in.
TEST(ServiceQuiet, ARequestOnItsWayAtTheReapIsRecordedOnceTheServiceIsQuiet)
{
    LocalService service;
    int release[2];
    ASSERT_EQ(pipe(release), 0);
    const std::string body = "mediaValueID=104";
    const pid_t client = fork();
    if (client == 0) {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(service.port()));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) _exit(1);
        const std::string head = "POST /PLENK.WebApp.Public/Services/AgentServices.asmx/DownloadAsset_Completed "
                                 "HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                                 "Content-Length: " +
                                 std::to_string(body.size()) + "\r\n\r\n" + body.substr(0, 7);
        (void)!send(fd, head.data(), head.size(), 0);
        if (fork() == 0) {
            char byte = 0;
            (void)!read(release[0], &byte, 1);
            (void)!send(fd, body.data() + 7, body.size() - 7, 0);
            _exit(0);
        }
        raise(SIGKILL);
    }
    int status = 0;
    waitpid(client, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));

    std::size_t heard = 0;
    std::thread counting([&] {
        service.waitUntilQuiet();
        heard = service.requestsOf("DownloadAsset_Completed").size();
    });
    // Let go at any moment: the count comes after the quiet point either way.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(write(release[1], "x", 1), 1);
    counting.join();
    close(release[0]);
    close(release[1]);
    EXPECT_EQ(heard, 1u);
}
