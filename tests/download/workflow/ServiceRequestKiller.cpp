/*
 * Takes over connect, send and recv for the whole test program and kills the process inside one
 * chosen request. connect marks a descriptor bound for the armed port; the first send on it uses
 * the mark up and counts the request if its operation matches; the chosen one dies there or leaves
 * a second mark, on which recv kills. The operation name is a plain array, so arm before the
 * threads that send requests start.
 */
#include "tests/download/workflow/ServiceRequestKiller.h"

#include <arpa/inet.h>
#include <atomic>
#include <csignal>
#include <cstring>
#include <netinet/in.h>
#include <string_view>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Set before the program under test runs its requests, read by its threads.
std::atomic<int> g_port{0};
char g_operation[128];
std::atomic<int> g_occurrence{0};
std::atomic<int> g_seen{0};
std::atomic<bool> g_atReturn{false};

constexpr int kTrackedFds = 8192;
std::atomic<bool> g_toService[kTrackedFds];  // connected to the armed port, its request not yet sent
std::atomic<bool> g_killOnAnswer[kTrackedFds];

void Kill() { syscall(SYS_kill, syscall(SYS_getpid), SIGKILL); }

bool Tracked(int fd) { return fd >= 0 && fd < kTrackedFds; }

// The operation of a request's first bytes: the last part of its path ("GET /a/b/Op?x HTTP/1.1").
std::string_view OperationOf(std::string_view request)
{
    const auto pathStart = request.find(' ');
    if (pathStart == std::string_view::npos) return {};
    const auto pathEnd = request.find_first_of(" ?", pathStart + 1);
    if (pathEnd == std::string_view::npos) return {};
    const std::string_view path = request.substr(pathStart + 1, pathEnd - pathStart - 1);
    // For "GET /a/b/Op?x" the path is the 7 characters "/a/b/Op", its last slash is at 4, and "Op"
    // is left.
    return path.substr(path.rfind('/') + 1);
}

}  // namespace

namespace plenk::test {

void KillAtServiceRequest(int port, const std::string& operation, int occurrence, RequestMoment moment)
{
    // Old marks and the count go first and the port is stored last, so connect marks nothing until
    // the rest is set.
    KillNoServiceRequest();
    std::strncpy(g_operation, operation.c_str(), sizeof g_operation - 1);
    g_occurrence = occurrence;
    g_atReturn = moment == RequestMoment::Return;
    g_port = port;
}

void KillNoServiceRequest()
{
    g_port = 0;
    g_seen = 0;
    for (int fd = 0; fd < kTrackedFds; ++fd) g_toService[fd] = g_killOnAnswer[fd] = false;
}

}  // namespace plenk::test

// Each goes straight to its system call.
extern "C" {

int connect(int fd, const struct sockaddr* address, socklen_t length)
{
    if (Tracked(fd)) {
        const auto* inet = reinterpret_cast<const sockaddr_in*>(address);
        // Marked whatever the call returns, since a non-blocking connect gives -1 while it is
        // still under way.
        g_toService[fd] = g_port.load() != 0 && length >= sizeof(sockaddr_in) && address->sa_family == AF_INET &&
                          ntohs(inet->sin_port) == g_port.load();
        g_killOnAnswer[fd] = false;
    }
    return static_cast<int>(syscall(SYS_connect, fd, address, length));
}

ssize_t send(int fd, const void* data, size_t size, int flags)
{
    // The count comes last, so requests for other operations do not use up an occurrence.
    if (Tracked(fd) && g_toService[fd].exchange(false) &&
        OperationOf({static_cast<const char*>(data), size}) == g_operation &&
        g_seen.fetch_add(1) + 1 == g_occurrence.load()) {
        if (!g_atReturn) Kill();
        g_killOnAnswer[fd] = true;
    }
    return syscall(SYS_sendto, fd, data, size, flags, nullptr, 0);
}

ssize_t recv(int fd, void* data, size_t size, int flags)
{
    const ssize_t received = syscall(SYS_recvfrom, fd, data, size, flags, nullptr, nullptr);
    if (received > 0 && Tracked(fd) && g_killOnAnswer[fd]) Kill();
    return received;
}

}  // extern "C"
