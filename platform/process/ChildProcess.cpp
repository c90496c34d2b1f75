/*
 * Starts other programs and collects how they ended. StartChild prepares the argument and
 * environment arrays, then passes them to StartHeld, which forks a child that waits at a pipe, or
 * to Spawn, which runs the program at once. On both paths the child gets its chosen standard
 * streams, no other descriptors and default signal handling. ReapedChild takes a pid and waits for
 * it on a detached thread, so no other code may wait for that pid.
 */
#include "platform/process/ChildProcess.h"

#include "platform/process/ChildEnvironment.h"

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace plenk::platform {
namespace {

constexpr int kFirstOwnDescriptor = 3;

int OpenFlagsOf(int stream) { return stream == 0 ? O_RDONLY : O_WRONLY; }

// Closes every descriptor from `first` up to `last` in a forked child: only
// calls that are safe there.
void CloseRange(int first, unsigned last)
{
    // The range may be empty: with the gate at 3, StartHeld asks for 3 to 2.
    if (first < 0 || static_cast<unsigned>(first) > last) return;
#ifdef SYS_close_range
    // When the kernel refuses the call, the loop below closes the descriptors one by one.
    if (syscall(SYS_close_range, static_cast<unsigned>(first), last, 0U) == 0) return;
#endif
    rlimit limit{};
    const rlim_t end = getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                           ? limit.rlim_cur
                           : static_cast<rlim_t>(65536);
    for (rlim_t fd = static_cast<rlim_t>(first); fd < end && fd <= last; ++fd) close(static_cast<int>(fd));
}

// Sets up one standard stream in a forked child; false when it cannot be.
bool PlaceStream(const ChildStream& stream, int at)
{
    switch (stream.kind) {
    case ChildStream::Kind::Inherited: return true;
    case ChildStream::Kind::Null: {
        const int fd = open("/dev/null", OpenFlagsOf(at));
        if (fd < 0) return false;
        // open takes the lowest free number, which is `at` itself if that stream was closed;
        // closing it would undo the work.
        if (fd == at) return true;
        const bool placed = dup2(fd, at) == at;
        close(fd);
        return placed;
    }
    case ChildStream::Kind::Descriptor:
        // dup2 onto the same number changes nothing and would leave a close-on-exec flag set, so
        // the flag is cleared by hand.
        if (stream.fd == at) return fcntl(at, F_SETFD, 0) == 0;
        return dup2(stream.fd, at) == at;
    }
    return false;
}

void ResetSignals()
{
    // A blocked mask and ignored signals survive execve, so both are reset here. The calls for
    // SIGKILL and SIGSTOP fail, which does no harm.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal) sigaction(signal, &byDefault, nullptr);
}

// Forks a child that waits at a gate before it runs its program.
StartedChild StartHeld(const ChildStart& start, std::vector<char*>& args, char** environment)
{
    StartedChild started;
    // execve does not search PATH, so a held program needs an absolute path.
    if (args[0][0] != '/') {
        started.error = EINVAL;
        return started;
    }
    int gate[2];
    if (pipe2(gate, O_CLOEXEC) != 0) {
        started.error = errno;
        return started;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        // Above the standard streams whatever they are, close-on-exec.
        const int wait = fcntl(gate[0], F_DUPFD_CLOEXEC, kFirstOwnDescriptor);
        if (wait < 0 || !PlaceStream(start.input, 0) || !PlaceStream(start.output, 1) ||
            !PlaceStream(start.error, 2))
            _exit(127);
        // Only the gate stays open: with `wait` at 7, 3 to 6 and 8 upwards go. That takes in the
        // child's copy of the write end, which would otherwise keep the read below from ever
        // seeing the end of the pipe.
        CloseRange(kFirstOwnDescriptor, static_cast<unsigned>(wait) - 1);
        CloseRange(wait + 1, ~0U);
        ResetSignals();
        char go = 0;
        ssize_t got;
        while ((got = read(wait, &go, 1)) < 0 && errno == EINTR) {}
        // The end of the pipe without a byte: whoever started it is gone.
        if (got == 1) execve(args[0], args.data(), environment);
        // Reached when execve failed or no release came; _exit skips the exit handlers copied from
        // the parent.
        _exit(127);
    }
    // Saved first, as close may overwrite the errno of a failed fork.
    const int error = errno;
    close(gate[0]);
    if (pid < 0) {
        close(gate[1]);
        started.error = error;
        return started;
    }
    started.pid = pid;
    // The caller now owns the write end: one byte lets the child run, closing it without one ends
    // the child.
    started.releaseFd = gate[1];
    return started;
}

// Only records what PlaceStream does directly; the actions run later, in the child, in the order
// they were added.
bool AddStream(posix_spawn_file_actions_t& actions, const ChildStream& stream, int at)
{
    switch (stream.kind) {
    case ChildStream::Kind::Inherited: return true;
    case ChildStream::Kind::Null: return posix_spawn_file_actions_addopen(&actions, at, "/dev/null", OpenFlagsOf(at), 0) == 0;
    case ChildStream::Kind::Descriptor: return posix_spawn_file_actions_adddup2(&actions, stream.fd, at) == 0;
    }
    return false;
}

StartedChild Spawn(const ChildStart& start, std::vector<char*>& args, char** environment)
{
    StartedChild started;
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    // The closing of descriptors from 3 up must come after the three streams, whose sources may be
    // among them. The mask and the default signals take effect only through the two flags.
    const bool ready = AddStream(actions, start.input, 0) && AddStream(actions, start.output, 1) &&
                       AddStream(actions, start.error, 2) &&
                       posix_spawn_file_actions_addclosefrom_np(&actions, kFirstOwnDescriptor) == 0 &&
                       posix_spawnattr_setsigmask(&attributes, &none) == 0 &&
                       posix_spawnattr_setsigdefault(&attributes, &all) == 0 &&
                       posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0;
    pid_t pid = -1;
    // The reason comes back as the result, not in errno; ENOMEM stands for any preparation step
    // that failed.
    const int error = ready ? posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), environment) : ENOMEM;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        started.error = error;
        return started;
    }
    started.pid = pid;
    return started;
}

}  // namespace

StartedChild StartChild(const ChildStart& start)
{
    if (start.argv.empty() || start.argv[0].empty()) return {-1, EINVAL, -1};
    // Everything the child needs is made before it exists: a forked child may call nothing that allocates.
    std::vector<char*> args;
    args.reserve(start.argv.size() + 1);
    for (const auto& a : start.argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // `environment` holds pointers into these strings, so `entries` must stay unchanged until the
    // child is started.
    std::vector<std::string> entries = ChildEnvironment(start.addedEnvironment);
    std::vector<char*> environment;
    environment.reserve(entries.size() + 1);
    for (auto& entry : entries) environment.push_back(entry.data());
    environment.push_back(nullptr);
    return start.held ? StartHeld(start, args, environment.data()) : Spawn(start, args, environment.data());
}

// Shared by the object and its thread, so a ReapedChild may be destroyed while the child still
// runs. A status of -1 means that the end could not be learned.
struct ReapedChild::State {
    std::mutex lock;
    std::condition_variable ended;
    bool reaped = false;
    int status = -1;
};

ReapedChild::ReapedChild(pid_t pid) : m_pid(pid), m_state(std::make_shared<State>())
{
    // No child counts as already ended, so Signal never passes 0 or -1 to kill, which would reach
    // whole groups of processes.
    if (pid <= 0) {
        m_state->reaped = true;
        return;
    }
    std::thread([pid, state = m_state] {
        // Seen ended first, reaped only under the lock: a signal sent under
        // it never reaches another process that was given the id since.
        siginfo_t info{};
        int seen;
        // WNOWAIT leaves the ended child unreaped, which keeps its id taken until waitpid below.
        while ((seen = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT)) < 0 && errno == EINTR) {}
        std::lock_guard<std::mutex> hold(state->lock);
        int status = -1;
        // If waitid failed there is nothing to reap here, and the status stays -1.
        if (seen == 0)
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
        state->status = status;
        state->reaped = true;
        state->ended.notify_all();
    }).detach();
}

std::optional<int> ReapedChild::WaitUntil(std::chrono::steady_clock::time_point deadline) const
{
    std::unique_lock<std::mutex> hold(m_state->lock);
    // The condition is tested before the wait, so a child already reaped gives its status even
    // when `deadline` has passed.
    if (!m_state->ended.wait_until(hold, deadline, [this] { return m_state->reaped; })) return std::nullopt;
    return m_state->status;
}

bool ReapedChild::Ended() const
{
    std::lock_guard<std::mutex> hold(m_state->lock);
    return m_state->reaped;
}

bool ReapedChild::Signal(int signal) const
{
    // Held across kill, so the thread cannot reap the child between the test and the signal.
    std::lock_guard<std::mutex> hold(m_state->lock);
    if (m_state->reaped) return false;
    kill(m_pid, signal);
    return true;
}

std::string DescribeWaitStatus(int status)
{
    // Tested first, because the macros would read -1 as a normal end with status 255. A status of
    // 256 means exit status 1, and 9 means signal 9.
    if (status == -1) return "ended, how could not be learned";
    if (WIFSIGNALED(status)) return DescribeSignalEnd(WTERMSIG(status));
    return "ended with status " + std::to_string(WEXITSTATUS(status));
}

std::string DescribeSignalEnd(int signal)
{
    return "was ended by signal " + std::to_string(signal) + " (" + strsignal(signal) + ")";
}

}  // namespace plenk::platform
