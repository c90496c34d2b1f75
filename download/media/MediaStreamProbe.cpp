#include "download/media/MediaStreamProbe.h"

#include "platform/process/ProgramFolder.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace plenk {
namespace {

using Clock = std::chrono::steady_clock;

// The running probe: a socket to it, and what it has said past the last line read.
struct Server {
    std::string program;
    pid_t pid = -1;
    int fd = -1;
    std::string pending;
};

std::mutex g_serverLock;
Server g_server;

std::string StartError(int error)
{
    return error == ENOENT ? std::string("is missing") : std::string("could not be started: ") + std::strerror(error);
}

// Empty once started, else why not.
std::string Start(Server& server, const std::string& program)
{
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return StartError(errno);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 0);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("--serve"), nullptr};
    pid_t pid = -1;
    const int error = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(ends[1]);
    if (error != 0) {
        close(ends[0]);
        return StartError(error);
    }
    server = {program, pid, ends[0], {}};
    return {};
}

// Waits for the probe's end until `deadline`, then kills it; what ended it.
std::string Stop(Server& server, Clock::time_point deadline)
{
    if (server.fd >= 0) close(server.fd);
    int status = 0;
    bool killed = false;
    while (server.pid > 0 && waitpid(server.pid, &status, WNOHANG) == 0) {
        if (Clock::now() >= deadline && !killed) {
            kill(server.pid, SIGKILL);
            killed = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    server = {};
    if (killed) return {};
    if (WIFSIGNALED(status))
        return "was ended by signal " + std::to_string(WTERMSIG(status)) + " (" + strsignal(WTERMSIG(status)) + ")";
    return "ended with status " + std::to_string(WEXITSTATUS(status));
}

enum class Read { Line, Ended, TimedOut };

Read ReadLine(Server& server, Clock::time_point deadline, std::string& line)
{
    for (;;) {
        if (const std::size_t end = server.pending.find('\n'); end != std::string::npos) {
            line = server.pending.substr(0, end);
            server.pending.erase(0, end + 1);
            return Read::Line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return Read::TimedOut;
        pollfd answer{server.fd, POLLIN, 0};
        const int ready = poll(&answer, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return Read::Ended;
        if (ready == 0) return Read::TimedOut;
        char chunk[256];
        const ssize_t got = read(server.fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return Read::Ended;
        server.pending.append(chunk, static_cast<std::size_t>(got));
    }
}

bool Send(int fd, const std::string& request)
{
    for (std::size_t sent = 0; sent < request.size();) {
        const ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

std::string Overdue(std::chrono::milliseconds timeLimit)
{
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%g", static_cast<double>(timeLimit.count()) / 1000);
    return std::string("did not end within ") + seconds + " s and was stopped";
}

MediaProbeResult NotChecked(std::string why) { return {MediaProbeOutcome::NotChecked, std::move(why)}; }

}  // namespace

std::string MediaProbeBesideProgram() { return platform::ProgramFolder() + "/" + kMediaProbeProgram; }

MediaProbeResult ProbeMediaContent(const std::string& probe, const std::string& path, const std::string& extension,
                                   std::chrono::milliseconds timeLimit)
{
    std::lock_guard<std::mutex> hold(g_serverLock);
    Server& server = g_server;
    const Clock::time_point deadline = Clock::now() + timeLimit;
    // A probe that ended by itself while idle is started again, once.
    for (int start = 0; start < 2; ++start) {
        if (server.pid > 0 && server.program != probe) Stop(server, Clock::now());
        if (server.pid < 0)
            if (std::string why = Start(server, probe); !why.empty()) return NotChecked(why);
        std::string line;
        const bool sent = Send(server.fd, extension + '\0' + path + '\0');
        const Read read = sent ? ReadLine(server, deadline, line) : Read::Ended;
        if (read == Read::TimedOut) {
            Stop(server, Clock::now());
            return NotChecked(Overdue(timeLimit));
        }
        if (read == Read::Ended) {
            const std::string why = Stop(server, deadline);
            if (why == "ended with status 0" && start == 0) continue;
            return NotChecked(why.empty() ? Overdue(timeLimit) : why);
        }
        const pid_t check = line.rfind("pid ", 0) == 0 ? static_cast<pid_t>(std::atoi(line.c_str() + 4)) : 0;
        const Read outcome = ReadLine(server, deadline, line);
        if (outcome != Read::Line) {
            // The check overran: it goes, and the probe with it, so that no late answer is taken for the next file's.
            if (check > 0) kill(check, SIGKILL);
            const std::string why = Stop(server, Clock::now());
            return NotChecked(outcome == Read::TimedOut || why.empty() ? Overdue(timeLimit) : why);
        }
        if (line == "exit 0") return {MediaProbeOutcome::Media, {}};
        if (line == "exit 1") return {MediaProbeOutcome::NotMedia, {}};
        if (line.rfind("signal ", 0) == 0) {
            const int signal = std::atoi(line.c_str() + 7);
            return NotChecked("was ended by signal " + std::to_string(signal) + " (" + strsignal(signal) + ")");
        }
        return NotChecked("ended with status " + (line.rfind("exit ", 0) == 0 ? line.substr(5) : line));
    }
    return NotChecked("ended with status 0");
}

}  // namespace plenk
