#pragma once
#include "watermark/QelDll/QelDll.h"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>

namespace qel {

// Where a job's messages go: the registered sink behind a window handle, or
// the callback when no window is set. Captured when the job starts.
struct NotifyTarget {
    QelWindowHandle window = nullptr;
    WatermarkNotifyProc callback = nullptr;
    intptr_t userValue = 0;
    std::uint64_t epoch = 0;
};

// Stands in for window messages: hosts register a sink and hand its handle
// to the library in place of a window. Delivery is synchronous on the
// caller's (the worker's) thread. Close() ends an epoch: targets captured
// before it are never called again, and it waits for deliveries still in
// progress on other threads.
class MessageLayer final {
public:
    static MessageLayer& Instance();

    QelWindowHandle Register(QelMessageSink sink, void* context);
    bool Unregister(QelWindowHandle handle);
    std::uint64_t Epoch();
    // True when the message reached a sink or the callback.
    bool Send(const NotifyTarget& target, std::uint32_t message, std::uint32_t wParam);
    // Unregisters every sink and starts a new epoch.
    void Close();

private:
    struct Sink {
        QelMessageSink proc;
        void* context;
    };
    // Waits until no other thread is inside a delivery (the lock is held).
    void WaitForOthers(std::unique_lock<std::mutex>& lock);

    std::mutex m_mutex;
    std::condition_variable m_idle;
    std::map<std::uintptr_t, Sink> m_sinks;
    std::uintptr_t m_nextHandle = 1;
    std::uint64_t m_epoch = 1;
    std::map<std::thread::id, int> m_delivering;
};

}  // namespace qel
