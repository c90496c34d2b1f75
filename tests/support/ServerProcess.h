#pragma once
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace plenk::test {

// Starts a test server program (searched in PATH) that dies with the calling
// thread's process: a test program that aborts or is killed leaves no server
// behind. `stderrFile`, when given, receives the server's messages. The pid,
// or -1 when it could not be started.
pid_t SpawnTiedToTest(const std::vector<std::string>& argv, const std::string& stderrFile = {});

// Waits until another process holds the flock of `lockPath`; false when
// the started program `pid` ended first or it never did.
bool WaitUntilLockHeld(pid_t pid, const std::string& lockPath);

// Runs `argv` under flock(1) holding `lockPath`, as a program holds its home
// folder's in-use lock, tied to the test like `SpawnTiedToTest`. Returns the
// pid once the lock is held, or -1 when it never was.
pid_t SpawnHoldingLock(const std::string& lockPath, const std::vector<std::string>& argv);

// Waits until the started program `pid` itself listens on `port`; false when
// it ended first (a bad configuration, or its port was taken meanwhile).
bool WaitUntilListening(pid_t pid, int port);

// A free TCP port on 127.0.0.1 at the time of the call.
int FreeLoopbackPort();

// A server program (tinyproxy, nginx) run for the life of the object; the
// constructor waits until the program itself listens on `port`.
class ServerProcess final {
public:
    ServerProcess(const std::vector<std::string>& argv, int port);
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    bool running() const { return m_ready; }

private:
    pid_t m_pid = -1;
    bool m_ready = false;
};

// nginx in the foreground with its files in `dir`, listening on 127.0.0.1:`port`
// (`listenOptions` e.g. " ssl"), with `serverBody` inside its server block.
std::unique_ptr<ServerProcess> StartNginx(const std::string& dir, int port, const std::string& serverBody,
                                          const std::string& listenOptions = "");

// tinyproxy in the foreground on 127.0.0.1:`port` asking for Basic
// credentials `user`/`password`, logging each request to `dir`/tinyproxy.log;
// `extraConfig` lines are added to its configuration.
std::unique_ptr<ServerProcess> StartTinyProxy(const std::string& dir, int port, const std::string& user,
                                              const std::string& password, const std::string& extraConfig = "");

// A listener that accepts connections and never answers.
class SilentServer final {
public:
    SilentServer();
    ~SilentServer();
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;
    int port() const { return m_port; }

private:
    int m_socket = -1;
    int m_port = 0;
};

// A loopback port whose listener's backlog is full and never accepted: the
// kernel drops each further connection attempt's SYN, so a connect to it
// stays under way until the client gives up, like one to an address that
// never answers.
class UnansweredPort final {
public:
    UnansweredPort();
    ~UnansweredPort();
    UnansweredPort(const UnansweredPort&) = delete;
    UnansweredPort& operator=(const UnansweredPort&) = delete;
    int port() const { return m_port; }
    // Connection attempts to the port under way now (waiting for the SYN's answer).
    int AttemptsUnderWay() const;

private:
    int m_listener = -1;
    int m_port = 0;
    std::vector<int> m_queued;  // the connections that fill the backlog
};

// A listener that answers each request with `head` (status line and
// headers), then body bytes, `pieceBytes` at a time with `pause` between
// pieces, for at most `lasting` per connection: a reply that trickles, or
// one that never ends. Connections are served one after the other.
class StreamingServer final {
public:
    StreamingServer(std::string head, std::size_t pieceBytes, std::chrono::milliseconds pause,
                    std::chrono::seconds lasting);
    ~StreamingServer();
    StreamingServer(const StreamingServer&) = delete;
    StreamingServer& operator=(const StreamingServer&) = delete;
    int port() const { return m_port; }
    // Body bytes sent so far, over all connections; connections accepted so far.
    std::size_t sent() const { return m_sent; }
    int accepted() const { return m_accepted; }

private:
    void Serve(int connection);

    std::string m_head;
    std::size_t m_pieceBytes;
    std::chrono::milliseconds m_pause;
    std::chrono::seconds m_lasting;
    int m_socket = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<std::size_t> m_sent{0};
    std::atomic<int> m_accepted{0};
    std::thread m_thread;
};

}  // namespace plenk::test
