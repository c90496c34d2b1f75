#include "download/media/MediaStreamProbe.h"

#include "platform/process/ChildProcess.h"
#include "platform/process/ProgramFolder.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace plenk {
namespace {

using Clock = std::chrono::steady_clock;

// The probe keeps each check's limit itself; this much longer the probe
// itself is waited for before it is taken for hung and killed.
constexpr std::chrono::seconds kAnswerGrace{5};

// A probe kept from an earlier file takes the next one ("pid <n>") as soon as
// it reads it; one that has not within this long is stopped or hung, and the
// file goes to a new probe. A new probe loads its libraries before it takes
// anything, so it is waited for until the backstop instead.
constexpr std::chrono::seconds kKeptProbeTakesWithin{3};

// The running probe: a socket to it, and what it has said past the last line read.
struct Server {
    std::string program;
    std::optional<platform::ReapedChild> process;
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
    platform::ChildStart start{{program, "--serve"}};
    start.input = platform::ChildStream::Of(ends[1]);
    start.output = platform::ChildStream::Of(ends[1]);
    start.error = platform::ChildStream::Null();
    const platform::StartedChild started = platform::StartChild(start);
    close(ends[1]);
    if (started.pid < 0) {
        close(ends[0]);
        return StartError(started.error);
    }
    server.program = program;
    server.process.emplace(started.pid);
    server.fd = ends[0];
    server.pending.clear();
    return {};
}

// Waits for the probe's end until `deadline`, then kills it; how it ended,
// empty when it had to be killed.
std::string Stop(Server& server, Clock::time_point deadline)
{
    if (server.fd >= 0) close(server.fd);
    const std::optional<int> status = server.process ? server.process->WaitUntil(deadline) : std::optional<int>(0);
    // Killed, it is reaped all the same; its check dies with it.
    if (!status) server.process->Signal(SIGKILL);
    server = {};
    return status ? platform::DescribeWaitStatus(*status) : std::string();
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

const char kNotTaken[] = "did not take the file and was stopped";

MediaProbeResult NotChecked(std::string why) { return {MediaProbeOutcome::NotChecked, std::move(why)}; }

}  // namespace

std::string MediaProbeBesideProgram() { return platform::ProgramFolder() + "/" + kMediaProbeProgram; }

MediaProbeResult ProbeMediaContent(const std::string& probe, const std::string& path, const std::string& extension,
                                   std::chrono::milliseconds timeLimit)
{
    std::lock_guard<std::mutex> hold(g_serverLock);
    Server& server = g_server;
    const std::string request = extension + '\0' + path + '\0' + std::to_string(timeLimit.count()) + '\0';
    for (int start = 0; start < 2; ++start) {
        // One that ended while idle (its idle end, a kill) is replaced before anything is handed to it.
        if (server.process && (server.program != probe || server.process->Ended())) Stop(server, Clock::now());
        const bool kept = server.process.has_value();
        if (!kept)
            if (std::string why = Start(server, probe); !why.empty()) return NotChecked(why);
        // Counted for each probe handed the file: a new one has its whole time.
        const Clock::time_point backstop = Clock::now() + timeLimit + kAnswerGrace;
        const Clock::time_point takenBy = kept ? Clock::now() + kKeptProbeTakesWithin : backstop;
        std::string line;
        const Read read = Send(server.fd, request) ? ReadLine(server, takenBy, line) : Read::Ended;
        if (read != Read::Line) {
            // Ended or silent before a check of the file began: that says
            // nothing of the file, and a new probe checks it, once. One
            // that does not answer is killed.
            const std::string why = Stop(server, read == Read::TimedOut ? Clock::now() : backstop);
            if (start == 0) continue;
            return NotChecked(why.empty() ? kNotTaken : why);
        }
        const Read outcome = ReadLine(server, backstop, line);
        if (outcome != Read::Line) {
            // The probe itself stopped answering or ended during the check:
            // it goes, its check with it, so no late answer is taken for the next file's.
            const std::string why = Stop(server, outcome == Read::TimedOut ? Clock::now() : backstop);
            return NotChecked(outcome == Read::TimedOut || why.empty() ? Overdue(timeLimit) : why);
        }
        if (line == "exit 0") return {MediaProbeOutcome::Media, {}};
        if (line == "exit 1") return {MediaProbeOutcome::NotMedia, {}};
        if (line == "overdue") return NotChecked(Overdue(timeLimit));
        if (line.rfind("signal ", 0) == 0) return NotChecked(platform::DescribeSignalEnd(std::atoi(line.c_str() + 7)));
        return NotChecked("ended with status " + (line.rfind("exit ", 0) == 0 ? line.substr(5) : line));
    }
    return NotChecked("could not be started");
}

}  // namespace plenk
