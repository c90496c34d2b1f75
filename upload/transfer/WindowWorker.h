#pragma once
#include "upload/transfer/UploadProgressView.h"

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace plenk {

// A transfer window's worker: `work` on a thread of its own. Running() holds
// until the work has ended (its last act), and the window is then woken. An
// exception in the work, or a thread that cannot start, is logged as a fatal
// error of `name` at `location` and leaves Failed() set.
class WindowWorker final {
public:
    explicit WindowWorker(UploadProgressView& view) : m_view(view) {}
    ~WindowWorker() { Join(); }
    WindowWorker(const WindowWorker&) = delete;
    WindowWorker& operator=(const WindowWorker&) = delete;

    void Start(std::function<void()> work, const std::string& name, const std::string& location);
    bool Running() const { return m_running; }
    bool Failed() const { return m_failed; }
    void Join();

private:
    UploadProgressView& m_view;
    std::thread m_thread;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_failed{false};
};

}  // namespace plenk
