/*
 * Runs the encoder as a child process and blocks the calling thread until it has ended. Standard
 * output and error share one pipe, which a loop reads in turn with checks of the cancel flag and
 * of the child's end. Each piece goes to the sink at once, while only the tail is kept for the
 * result.
 */
#include "tools/transcoder/logic/EncoderProcess.h"

#include "platform/process/ChildProcess.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace plenk {
namespace {

// Counted in bytes, so the kept tail can begin in the middle of a line.
constexpr std::size_t kKeptOutput = 2048;
constexpr int kPollMs = 100;

pid_t Spawn(const std::string& program, const std::vector<std::string>& arguments, int outputFd)
{
    platform::ChildStart start{{program}};
    start.argv.insert(start.argv.end(), arguments.begin(), arguments.end());
    start.input = platform::ChildStream::Null();
    start.output = platform::ChildStream::Of(outputFd);
    start.error = platform::ChildStream::Of(outputFd);
    return platform::StartChild(start).pid;
}

// False also means that the child is still running, when block is not set. An interrupted wait is
// repeated.
bool Reap(pid_t pid, int& status, bool block)
{
    for (;;) {
        const pid_t done = waitpid(pid, &status, block ? 0 : WNOHANG);
        if (done == pid) return true;
        if (done < 0 && errno == EINTR) continue;
        return false;
    }
}

}  // namespace

EncoderExit RunEncoder(const std::string& program, const std::vector<std::string>& arguments,
                       const std::atomic<bool>& cancel, const EncoderOutputSink& sink,
                       std::chrono::milliseconds killGrace)
{
    EncoderExit result;
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return result;
    const pid_t pid = Spawn(program, arguments, pipeFds[1]);
    // The parent must give up its copy of the write end, or the read below would never see the end
    // of the output.
    close(pipeFds[1]);
    if (pid < 0) {
        close(pipeFds[0]);
        return result;
    }
    result.started = true;

    int status = 0;
    bool reaped = false;
    bool pipeOpen = true;
    std::chrono::steady_clock::time_point termSent{};
    bool killed = false;
    char buffer[4096];
    while (!reaped) {
        if (cancel && !result.cancelled) {
            result.cancelled = true;
            kill(pid, SIGTERM);
            termSent = std::chrono::steady_clock::now();
        }
        // Tested once per round, so SIGKILL can follow the end of the grace time by about one poll
        // interval.
        if (result.cancelled && !killed && std::chrono::steady_clock::now() - termSent >= killGrace) {
            kill(pid, SIGKILL);
            killed = true;
        }
        if (pipeOpen) {
            pollfd pfd{pipeFds[0], POLLIN, 0};
            const int ready = poll(&pfd, 1, kPollMs);
            if (ready > 0) {
                const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
                if (n > 0) {
                    const std::string text(buffer, static_cast<std::size_t>(n));
                    if (sink) sink(text);
                    result.lastOutput += text;
                    // Trimming waits for twice the kept size, to avoid an erase on each read: 4000
                    // bytes plus 200 are cut to 2048.
                    if (result.lastOutput.size() > 2 * kKeptOutput)
                        result.lastOutput.erase(0, result.lastOutput.size() - kKeptOutput);
                } else if (n == 0 || errno != EINTR) {
                    pipeOpen = false;
                }
            }
        } else {
            // The child can close its output and go on running; without the pause this loop would
            // spin.
            usleep(kPollMs * 1000);
        }
        reaped = Reap(pid, status, false);
    }
    // What the encoder wrote right before it ended.
    while (pipeOpen) {
        pollfd pfd{pipeFds[0], POLLIN, 0};
        // A zero timeout takes only what is already there, since a process started by the encoder
        // may still hold the pipe open.
        if (poll(&pfd, 1, 0) <= 0) break;
        const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        const std::string text(buffer, static_cast<std::size_t>(n));
        if (sink) sink(text);
        result.lastOutput += text;
    }
    if (result.lastOutput.size() > kKeptOutput) result.lastOutput.erase(0, result.lastOutput.size() - kKeptOutput);
    close(pipeFds[0]);
    // An encoder that handles SIGTERM can still exit normally, so a cancelled run may carry any
    // status.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

}  // namespace plenk
