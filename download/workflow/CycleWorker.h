#pragma once
#include <atomic>
#include <functional>
#include <thread>

namespace plenk {

// One worker of the download cycle. Its end is noticed by polling `Ended`;
// a worker that throws, or cannot be started at all, still ends.
class CycleWorker final {
public:
    CycleWorker() = default;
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
    std::thread m_thread;
    std::atomic<bool> m_done{false};
    bool m_active = false;
};

}  // namespace plenk
