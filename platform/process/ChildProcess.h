#pragma once
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace plenk::platform {

// What stands at one of a child's standard streams.
struct ChildStream {
    enum class Kind { Inherited, Null, Descriptor };
    Kind kind = Kind::Inherited;
    int fd = -1;  // Descriptor: this process's descriptor, duplicated there

    static ChildStream Inherited() { return {}; }
    static ChildStream Null() { return {Kind::Null, -1}; }
    static ChildStream Of(int fd) { return {Kind::Descriptor, fd}; }
};

struct ChildStart {
    ChildStart(std::vector<std::string> arguments) : argv(std::move(arguments)) {}  // NOLINT: implicit on purpose

    std::vector<std::string> argv;  // argv[0] is looked up on PATH when it has no "/"
    // "NAME=value" entries over the environment the child gets (ChildEnvironment.h).
    std::vector<std::string> addedEnvironment;
    ChildStream input, output, error;
    // Held: the child runs nothing of its own until ReleaseHeld (Spawn.h),
    // and ends without running when this process ends before releasing it.
    bool held = false;
};

struct StartedChild {
    pid_t pid = -1;        // -1: not started (errno-style reason in `error`)
    int error = 0;
    int releaseFd = -1;    // held children only
};

// The one way this program starts another: with an argument vector, never
// through a shell, and with nothing of this process but its three standard
// streams as `start` sets them. Every other descriptor is closed in the
// child, whether or not it was opened close-on-exec (the toolkit's and the
// web engine's are not), so that no child keeps this program's sockets,
// shared memory or files open after it ends, or holds a peer's end that the
// peer waits on. Signals blocked or ignored here are not passed on, nor is
// any variable this process set for itself only (ChildEnvironment.h).
StartedChild StartChild(const ChildStart& start);

// A started child that is reaped as soon as it ends, on a thread of its own,
// so that it never lingers as a zombie; it keeps how the child ended. Signals
// go to the child only while it has not been reaped, never to a later process
// that was given the same id.
class ReapedChild {
public:
    explicit ReapedChild(pid_t pid);
    pid_t pid() const { return m_pid; }
    // The wait status once the child has ended; none while it runs at `deadline`.
    std::optional<int> WaitUntil(std::chrono::steady_clock::time_point deadline) const;
    bool Ended() const;
    // False when the child had already ended.
    bool Signal(int signal) const;

private:
    struct State;
    pid_t m_pid;
    std::shared_ptr<State> m_state;
};

// "ended with status N" or "was ended by signal N (name)".
std::string DescribeWaitStatus(int status);
std::string DescribeSignalEnd(int signal);

}  // namespace plenk::platform
