/*
 * Runs a program with no input and its error output dropped, and gathers what it prints until the
 * output closes or the time is up. The child is then reaped here, so its pid must not go to a
 * ReapedChild.
 */
#include "platform/process/CommandOutput.h"

#include "platform/process/ChildProcess.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace plenk::platform {

CommandOutput RunCommandOutput(const std::vector<std::string>& argv, std::chrono::milliseconds timeout)
{
    CommandOutput output;
    int pipeFds[2];
    if (argv.empty() || pipe2(pipeFds, O_CLOEXEC) != 0) return output;
    ChildStart start{argv};
    start.input = ChildStream::Null();
    start.output = ChildStream::Of(pipeFds[1]);
    start.error = ChildStream::Null();
    const pid_t pid = StartChild(start).pid;
    // With this copy of the write end open, read would never report the end of the output.
    close(pipeFds[1]);
    if (pid < 0) {
        close(pipeFds[0]);
        return output;
    }

    auto deadline = std::chrono::steady_clock::now() + timeout;
    bool timedOut = false;
    char buffer[4096];
    for (;;) {
        // Worked out anew each round, so neither a chunk of output nor an interrupted call extends
        // the time.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timedOut = true;
            break;
        }
        pollfd pfd{pipeFds[0], POLLIN, 0};
        int ready = poll(&pfd, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) {
            timedOut = ready == 0;
            break;
        }
        ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        output.text.append(buffer, static_cast<std::size_t>(n));
    }
    close(pipeFds[0]);
    // Killed before the wait, which could otherwise last as long as the program; text read so far
    // is kept.
    if (timedOut) kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    // posix_spawnp reports a missing program as exit status 127.
    output.ran = !timedOut && WIFEXITED(status) && WEXITSTATUS(status) != 127;
    // -1 stands for an end by signal.
    output.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return output;
}

}  // namespace plenk::platform
