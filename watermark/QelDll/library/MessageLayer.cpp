/*
 * Maps window handles to registered sinks and delivers messages to them, or to a plain callback,
 * on the sending thread. The mutex guards all state but is released during a delivery, and
 * m_delivering counts deliveries per thread so that Unregister and Close can wait for them.
 */
#include "watermark/QelDll/library/MessageLayer.h"

namespace qel {

MessageLayer& MessageLayer::Instance()
{
    static MessageLayer layer;
    return layer;
}

QelWindowHandle MessageLayer::Register(QelMessageSink sink, void* context)
{
    if (!sink) return nullptr;
    std::lock_guard<std::mutex> lock(m_mutex);
    // The counter only rises, so an old handle does not reach a sink registered later, and
    // starting at 1 keeps handles non-null.
    const std::uintptr_t handle = m_nextHandle++;
    m_sinks[handle] = Sink{sink, context};
    return reinterpret_cast<QelWindowHandle>(handle);
}

bool MessageLayer::Unregister(QelWindowHandle handle)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_sinks.erase(reinterpret_cast<std::uintptr_t>(handle)) == 0) return false;
    WaitForOthers(lock);
    return true;
}

std::uint64_t MessageLayer::Epoch()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_epoch;
}

bool MessageLayer::Send(const NotifyTarget& target, std::uint32_t message, std::uint32_t wParam)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (target.epoch != m_epoch) return false;
    Sink sink{nullptr, nullptr};
    if (target.window) {
        const auto found = m_sinks.find(reinterpret_cast<std::uintptr_t>(target.window));
        if (found == m_sinks.end()) return false;
        sink = found->second;
    } else if (!target.callback) {
        return false;
    }
    const std::thread::id self = std::this_thread::get_id();
    // Counted under the same lock as the lookup, so Unregister cannot miss this delivery. It is a
    // count because a sink may send again from inside its own delivery.
    ++m_delivering[self];
    lock.unlock();
    if (sink.proc)
        sink.proc(sink.context, message, wParam, 0);
    else
        target.callback(message, wParam, 0, target.userValue);
    lock.lock();
    if (--m_delivering[self] == 0) m_delivering.erase(self);
    m_idle.notify_all();
    return true;
}

void MessageLayer::Close()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // Sinks and epoch change before the wait, which releases the mutex: a Send arriving then is
    // already turned away.
    m_sinks.clear();
    ++m_epoch;
    WaitForOthers(lock);
}

void MessageLayer::WaitForOthers(std::unique_lock<std::mutex>& lock)
{
    // A sink may unregister itself from inside its own delivery: only
    // deliveries on other threads are waited for.
    const std::thread::id self = std::this_thread::get_id();
    m_idle.wait(lock, [&] {
        for (const auto& [thread, count] : m_delivering)
            if (thread != self && count > 0) return false;
        return true;
    });
}

}  // namespace qel
