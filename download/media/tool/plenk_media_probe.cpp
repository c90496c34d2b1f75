// Judges decrypted videos by their content, in processes of their own: a
// parser fault on hostile bytes ends a process of this program, never the one
// that asked.
//
//   plenk-media-probe KIND FILE      (KIND: ".mov", ".mp2", ...)
//       Prints nothing. Exit status: 0 the file is media of its kind, 1 it is
//       not, 2 it could not be checked (no regular file, a kind not checked,
//       a usage error).
//   plenk-media-probe --serve
//       Standard input and output are one socket. Each request is KIND, FILE
//       and the check's time limit in milliseconds, each ended by a NUL byte;
//       each is judged in a child forked for it, so that the libraries are
//       loaded once, and answered with the lines "pid <child>" and then
//       "exit <status>", "signal <number>" or "overdue" (the check ran past
//       its limit and was killed). Ends at the end of its input, or after
//       five minutes without a request (PLENK_MEDIA_PROBE_IDLE_MS, when set,
//       gives the time). The one who asked going away (the
//       socket's other end closed, however that program ended) ends a check
//       under way and the probe with it. For tests of that: while the file
//       named by PLENK_MEDIA_PROBE_HOLD_CHECKS exists, each check stops
//       itself (SIGSTOP) before it looks at its file, as a hung one would.
#include "download/media/MediaContent.h"
#include "platform/fs/FileIo.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kIdleMs = 5 * 60 * 1000;

int IdleMs()
{
    const char* set = std::getenv("PLENK_MEDIA_PROBE_IDLE_MS");
    const long ms = set ? std::strtol(set, nullptr, 10) : 0;
    return ms > 0 && ms <= kIdleMs ? static_cast<int>(ms) : kIdleMs;
}
// Without a process descriptor, the check's end is looked for this often.
constexpr int kLookMs = 50;

int Judge(const char* kind, const char* file)
{
    switch (plenk::JudgeMediaContent(file, kind).content) {
    case plenk::MediaContent::Media: return 0;
    case plenk::MediaContent::NotMedia: return 1;
    case plenk::MediaContent::Unreadable: return 2;
    }
    return 2;
}

bool Say(const std::string& line) { return plenk::platform::WriteAll(1, line.data(), line.size()); }

struct Request {
    std::string kind, file;
    long long limitMs = 0;
};

// The next request from standard input; false at its end, when idle, or when it makes no sense.
bool NextRequest(std::string& pending, Request& request)
{
    static const int idleMs = IdleMs();
    for (;;) {
        std::size_t fields[3];
        std::size_t from = 0;
        int found = 0;
        for (; found < 3; ++found) {
            fields[found] = pending.find('\0', from);
            if (fields[found] == std::string::npos) break;
            from = fields[found] + 1;
        }
        if (found == 3) {
            request.kind = pending.substr(0, fields[0]);
            request.file = pending.substr(fields[0] + 1, fields[1] - fields[0] - 1);
            const std::string limit = pending.substr(fields[1] + 1, fields[2] - fields[1] - 1);
            pending.erase(0, fields[2] + 1);
            char* end = nullptr;
            request.limitMs = std::strtoll(limit.c_str(), &end, 10);
            return !limit.empty() && *end == '\0' && request.limitMs > 0;
        }
        pollfd input{0, POLLIN, 0};
        const int ready = poll(&input, 1, idleMs);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        char chunk[4096];
        const ssize_t got = plenk::platform::ReadSome(0, chunk, sizeof chunk);
        if (got <= 0) return false;
        pending.append(chunk, static_cast<std::size_t>(got));
    }
}

// The forked check: it holds nothing of the socket, so that the probe's end
// is seen by the one who asked at once, and it dies with the probe.
[[noreturn]] void RunCheck(pid_t probe, const Request& request)
{
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != probe) _exit(2);
    const int null = open("/dev/null", O_RDWR);
    if (null < 0 || dup2(null, 0) != 0 || dup2(null, 1) != 1) _exit(2);
    if (null > 2) close(null);
    if (const char* hold = std::getenv("PLENK_MEDIA_PROBE_HOLD_CHECKS"); hold && access(hold, F_OK) == 0)
        raise(SIGSTOP);
    _exit(Judge(request.kind.c_str(), request.file.c_str()));
}

enum class CheckEnd { Ended, Overdue, AskerGone };

// Waits for the check `child` until it ends, runs past `limitMs`, or the
// socket's other end is closed; a check that has not ended is killed.
CheckEnd WaitForCheck(pid_t child, long long limitMs, int& status)
{
    const int ended = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    CheckEnd end = CheckEnd::Ended;
    for (;;) {
        if (waitpid(child, &status, WNOHANG) == child) break;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) {
            end = CheckEnd::Overdue;
            break;
        }
        // POLLIN is not asked for: only the other end's close (or an error) counts.
        pollfd watch[2] = {{0, POLLRDHUP, 0}, {ended, POLLIN, 0}};
        const int wait = static_cast<int>(ended >= 0 ? left : std::min<long long>(left, kLookMs));
        if (poll(watch, 2, wait) > 0 && (watch[0].revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL))) {
            end = CheckEnd::AskerGone;
            break;
        }
    }
    if (end != CheckEnd::Ended) {
        kill(child, SIGKILL);
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    }
    if (ended >= 0) close(ended);
    return end;
}

int Serve()
{
    std::string pending;
    Request request;
    const pid_t probe = getpid();
    while (NextRequest(pending, request)) {
        const pid_t child = fork();
        if (child == 0) RunCheck(probe, request);
        if (child < 0) {
            if (!Say("pid 0\nexit 2\n")) return 0;
            continue;
        }
        int status = 0;
        const bool said = Say("pid " + std::to_string(child) + "\n");
        const CheckEnd end = WaitForCheck(child, said ? request.limitMs : 1, status);
        if (!said || end == CheckEnd::AskerGone) return 0;
        const std::string outcome = end == CheckEnd::Overdue ? std::string("overdue")
                                    : WIFSIGNALED(status)    ? "signal " + std::to_string(WTERMSIG(status))
                                                             : "exit " + std::to_string(WEXITSTATUS(status));
        if (!Say(outcome + "\n")) return 0;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::string(argv[1]) == "--serve") return Serve();
    if (argc != 3) return 2;
    return Judge(argv[1], argv[2]);
}
