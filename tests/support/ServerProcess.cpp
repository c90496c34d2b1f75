/*
 * Starts servers and other programs as children of the test and tells when they are ready, and
 * plays some misbehaving servers in-process. SpawnTiedToTest is the base: ServerProcess starts its
 * program with it, waits until that very process listens, and stops it at the end. Readiness is
 * read from /proc by matching socket inodes, so no probe connection reaches the server. The
 * in-process servers share ListenOnLoopback and differ in what they do with a connection: leave it
 * unanswered, keep the queue full, or stream data slowly. StartNginx and StartTinyProxy write a
 * configuration and hand over to ServerProcess.
 */
#include "tests/support/ServerProcess.h"

#include "platform/fs/FileLock.h"
#include "tests/support/ProcScan.h"
#include "tests/support/TempDir.h"

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <set>
#include <sstream>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace plenk::test {
namespace {

sockaddr_in Loopback(int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// A socket listening on a free loopback port, which goes to `port`.
int ListenOnLoopback(int& port)
{
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    // Port 0 lets the kernel choose a free port; getsockname then tells which one it was.
    sockaddr_in address = Loopback(0);
    bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    listen(listener, 8);
    return listener;
}

// Socket inodes of the listeners on `port` (IPv4 and IPv6), from /proc/net.
std::set<std::string> ListenerInodes(int port)
{
    std::set<std::string> inodes;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream lines(table);
        std::string line;
        std::getline(lines, line);  // the heading
        while (std::getline(lines, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
            fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
            const auto colon = local.rfind(':');
            // State 0A is LISTEN, and ports are in hex: a local address of "0100007F:1F90" is port
            // 8080. The search from the right finds the colon before the port.
            if (state == "0A" && colon != std::string::npos && std::stoi(local.substr(colon + 1), nullptr, 16) == port)
                inodes.insert(inode);
        }
    }
    return inodes;
}

// True when `pid` itself holds a listening socket on `port`. Asking the port
// alone is not enough: another test's server may have taken it, or a connect
// to a port nobody listens on yet may meet itself (TCP simultaneous open).
bool ListensOn(pid_t pid, int port)
{
    const std::set<std::string> inodes = ListenerInodes(port);
    if (inodes.empty()) return false;
    // A socket's link reads "socket:[12345]": the prefix is 8 characters, and 9 less than the
    // length of 14 leaves the 5 digits.
    for (const auto& [fd, target] : DescriptorsOf(pid))
        if (target.rfind("socket:[", 0) == 0 && inodes.count(target.substr(8, target.size() - 9))) return true;
    return false;
}

}  // namespace

pid_t SpawnTiedToTest(const std::vector<std::string>& argv, const std::string& stderrFile)
{
    if (argv.empty()) return -1;
    std::vector<char*> args;
    // The pointers lead into argv's strings, which the child has as its own copy after fork.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // Taken before the fork, so the child can tell its real parent from one that adopted it.
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid != 0) return pid;
    // The child: killed when the test program ends, however it ends.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The death signal is not sent for a parent that ended before prctl was called; a changed
    // parent id reveals that case.
    if (getppid() != parent) _exit(127);  // the test program is already gone
    if (!stderrFile.empty()) {
        int fd = open(stderrFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        // The copy at descriptor 2 does not inherit O_CLOEXEC, so it stays open in the new program
        // while fd itself closes.
        if (fd >= 0) dup2(fd, 2);
    }
    execvp(args[0], args.data());
    // Reached when execvp failed. _exit skips the exit handlers and buffered output the child
    // copied from the test.
    _exit(127);
}

bool WaitUntilLockHeld(pid_t pid, const std::string& lockPath)
{
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (pid > 0 && std::chrono::steady_clock::now() < guard) {
        if (platform::FileLock(lockPath, std::chrono::milliseconds(0), std::chrono::milliseconds(0)).heldElsewhere())
            return true;
        // A program that ended without the lock is reaped here, and waiting stops at once instead
        // of at the guard.
        if (waitpid(pid, nullptr, WNOHANG) == pid) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

pid_t SpawnHoldingLock(const std::string& lockPath, const std::vector<std::string>& argv)
{
    std::vector<std::string> held{"flock", lockPath};
    held.insert(held.end(), argv.begin(), argv.end());
    // flock takes the lock and then runs argv under it, so the pid returned is flock's own.
    const pid_t pid = SpawnTiedToTest(held);
    return WaitUntilLockHeld(pid, lockPath) ? pid : -1;
}

bool WaitUntilListening(pid_t pid, int port)
{
    // However slowly the program starts on a loaded machine; the guard only
    // turns a program that never listens into a failure.
    const auto guard = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    while (std::chrono::steady_clock::now() < guard) {
        // Comes before the port check so that a program that failed to start is reported at once.
        // This also reaps it: a caller must not signal or wait for the pid after that.
        if (waitpid(pid, nullptr, WNOHANG) == pid) return false;
        if (ListensOn(pid, port)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

int FreeLoopbackPort()
{
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = Loopback(0);
    bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    // Closed so that the server to be started can bind the port itself.
    close(s);
    return ntohs(address.sin_port);
}

ServerProcess::ServerProcess(const std::vector<std::string>& argv, int port)
{
    m_pid = SpawnTiedToTest(argv);
    if (m_pid <= 0) return;
    m_ready = WaitUntilListening(m_pid, port);
    // Two failures are told apart here. If the program ended, it was already reaped and waitpid
    // gives -1, so the pid is forgotten and the destructor signals nobody. If it runs but does not
    // listen, waitpid gives 0 and the pid is kept for the destructor to stop.
    if (!m_ready && waitpid(m_pid, nullptr, WNOHANG) != 0) m_pid = -1;  // it ended
}

ServerProcess::~ServerProcess()
{
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        // Waits for the end, so the port and files are released before the test goes on.
        waitpid(m_pid, nullptr, 0);
    }
}

SilentServer::SilentServer()
{
    // The kernel completes the handshake for the backlog: the client's
    // connection stands, and nothing ever answers it.
    m_socket = ListenOnLoopback(m_port);
}

SilentServer::~SilentServer() { close(m_socket); }

UnansweredPort::UnansweredPort()
{
    m_listener = ListenOnLoopback(m_port);
    // A second listen on the same socket replaces the backlog of 8 it was opened with.
    listen(m_listener, 0);  // the queue holds one connection
    // Fill the accept queue: connect until an attempt stays unanswered.
    const sockaddr_in address = Loopback(m_port);
    for (int tries = 0; tries < 16; ++tries) {
        // Non-blocking, so connect returns at once and the poll below decides whether the attempt
        // was answered.
        const int client = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        pollfd connected{client, POLLOUT, 0};
        // Zero means 500 ms went by without an answer. With room for one, the first try is queued
        // and the second ends here.
        if (poll(&connected, 1, 500) == 0) {
            close(client);  // the queue is full; no attempt of ours remains under way
            return;
        }
        // Kept open and not accepted, so it goes on taking up its place in the queue.
        m_queued.push_back(client);
    }
}

UnansweredPort::~UnansweredPort()
{
    for (int client : m_queued) close(client);
    close(m_listener);
}

int UnansweredPort::AttemptsUnderWay() const
{
    int attempts = 0;
    std::ifstream lines("/proc/net/tcp");
    std::string line;
    std::getline(lines, line);  // the heading
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        const auto colon = remote.rfind(':');
        // The connecting side's row has our port as its remote address, so attempts are counted
        // from the client's end, whichever process makes them.
        if (state == "02" && colon != std::string::npos && std::stoi(remote.substr(colon + 1), nullptr, 16) == m_port)
            ++attempts;  // SYN_SENT
    }
    return attempts;
}

StreamingServer::StreamingServer(std::string head, std::size_t pieceBytes, std::chrono::milliseconds pause,
                                 std::chrono::seconds lasting)
    : m_head(std::move(head)), m_pieceBytes(pieceBytes), m_pause(pause), m_lasting(lasting)
{
    m_socket = ListenOnLoopback(m_port);
    // Started in the body, once the members it reads are set and the socket listens. Connections
    // are served one after another: a second client waits in the backlog until Serve returns.
    m_thread = std::thread([this] {
        while (!m_stop) {
            pollfd waiting{m_socket, POLLIN, 0};
            // The 100 ms limit bounds how long the destructor waits for an idle thread.
            if (poll(&waiting, 1, 100) <= 0) continue;
            int connection = accept(m_socket, nullptr, nullptr);
            if (connection < 0) continue;
            ++m_accepted;
            Serve(connection);
            close(connection);
        }
    });
}

StreamingServer::~StreamingServer()
{
    m_stop = true;
    // Joined before the socket is closed, as the thread polls and accepts on it until it ends.
    m_thread.join();
    close(m_socket);
}

void StreamingServer::Serve(int connection)
{
    // The request, up to its blank line.
    std::string request;
    char buffer[4096];
    // The request can come in pieces, so the blank line is looked for in all that was received so
    // far.
    while (request.find("\r\n\r\n") == std::string::npos) {
        pollfd waiting{connection, POLLIN, 0};
        if (m_stop || poll(&waiting, 1, 100) < 0) return;
        // The poll timed out; going round again checks m_stop.
        if (waiting.revents == 0) continue;
        ssize_t got = recv(connection, buffer, sizeof buffer, 0);
        if (got <= 0) return;
        request.append(buffer, static_cast<std::size_t>(got));
    }
    if (send(connection, m_head.data(), m_head.size(), MSG_NOSIGNAL) < 0) return;
    const std::string piece(m_pieceBytes, 'x');
    const auto until = std::chrono::steady_clock::now() + m_lasting;
    // Sends pieces until the time is over, the client leaves or the server stops. Pieces of 1000
    // bytes with a pause of 100 ms come to at most about 10000 bytes a second.
    while (!m_stop && std::chrono::steady_clock::now() < until) {
        ssize_t put = send(connection, piece.data(), piece.size(), MSG_NOSIGNAL);
        if (put <= 0) return;  // the client went away
        // send may take less than a piece, so the bytes it reports are what is counted.
        m_sent += static_cast<std::size_t>(put);
        if (m_pause.count() > 0) std::this_thread::sleep_for(m_pause);
    }
}

std::unique_ptr<ServerProcess> StartNginx(const std::string& dir, int port, const std::string& serverBody,
                                          const std::string& listenOptions)
{
    const std::string& d = dir;
    WriteFile(d + "/nginx.conf",
              "daemon off; master_process off; worker_processes 1;\n"
              "pid " +
                  d + "/nginx.pid; error_log " + d +
                  "/error.log;\n"
                  "events { worker_connections 64; }\n"
                  "http {\n access_log " +
                  d +
                  "/access.log;\n"
                  " client_body_temp_path " +
                  d + "/body; proxy_temp_path " + d +
                  "/proxy;\n"
                  " fastcgi_temp_path " +
                  d + "/fcgi; uwsgi_temp_path " + d + "/uwsgi; scgi_temp_path " + d +
                  "/scgi;\n"
                  " server {\n  listen 127.0.0.1:" +
                  std::to_string(port) + listenOptions + ";\n" + serverBody + " }\n}\n");
    return std::make_unique<ServerProcess>(std::vector<std::string>{"nginx", "-p", d, "-c", d + "/nginx.conf"}, port);
}

std::unique_ptr<ServerProcess> StartTinyProxy(const std::string& dir, int port, const std::string& user,
                                              const std::string& password, const std::string& extraConfig)
{
    // User and password stand unquoted on one line, so neither may hold a space; extraConfig
    // starts on a line of its own.
    WriteFile(dir + "/tinyproxy.conf", "Port " + std::to_string(port) +
                                           "\nListen 127.0.0.1\nTimeout 60\nMaxClients 20\nLogLevel Connect\n"
                                           "LogFile \"" +
                                           dir + "/tinyproxy.log\"\nBasicAuth " + user + " " + password + "\n" +
                                           extraConfig);
    // -d keeps tinyproxy in the foreground, so the spawned pid is the listener that ServerProcess
    // looks for.
    return std::make_unique<ServerProcess>(std::vector<std::string>{"tinyproxy", "-d", "-c", dir + "/tinyproxy.conf"},
                                           port);
}

}  // namespace plenk::test
