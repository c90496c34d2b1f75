#pragma once
#include <atomic>
#include <functional>
#include <thread>

namespace plenk {

// One worker of the download cycle. Its end is noticed by polling `Ended`;
// `ended` runs (on the worker's thread) once `Ended` would say so, to have
// the cycle polled at once. A worker that throws, or cannot be started at
// all, still ends.
class CycleWorker final {
public:
    explicit CycleWorker(std::function<void()> ended = {}) : m_ended(std::move(ended)) {}
    ~CycleWorker() { Join(); }
    CycleWorker(const CycleWorker&) = delete;
    CycleWorker& operator=(const CycleWorker&) = delete;

    void Start(std::function<void()> work);
    // True from Start until `Ended` has reported the end.
    bool Active() const { return m_active; }
    // True once, on the first poll after the work ended.
    bool Ended();
    void Join();

private:
    void Done();

    std::function<void()> m_ended;
    std::thread m_thread;
    std::atomic<bool> m_done{false};
    bool m_active = false;
};

}  // namespace plenk
