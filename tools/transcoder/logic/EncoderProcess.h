#pragma once
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace plenk {

// How one run of the encoder ended.
struct EncoderExit {
    bool started = false;
    bool cancelled = false;  // ended by a cancel request
    int status = -1;         // exit status; -1 when killed by a signal
    std::string lastOutput;  // the last lines it wrote, for the log
};

// Receives the encoder's output (standard output and error) as it comes, on
// the thread that runs the encoder.
using EncoderOutputSink = std::function<void(const std::string& text)>;

// Runs the encoder program by absolute path with an argument vector, never
// through a shell, standard input closed, and waits for its end. A cancel
// request ends it with SIGTERM, and with SIGKILL when it is still running
// `killGrace` later.
EncoderExit RunEncoder(const std::string& program, const std::vector<std::string>& arguments,
                       const std::atomic<bool>& cancel, const EncoderOutputSink& sink = {},
                       std::chrono::milliseconds killGrace = std::chrono::seconds(5));

}  // namespace plenk
