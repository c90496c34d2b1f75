#pragma once
#include <QMetaObject>
#include <QObject>
#include <type_traits>
#include <utility>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace plenk {

// A call handed to another thread's event loop. Qt orders the poster's
// writes before the call (its event queue's mutex and its slot object's
// reference count), but an uninstrumented Qt does that with futexes and
// atomics ThreadSanitizer cannot see: the hand-off is told to it here, so
// that races in the calls themselves still show.
template <typename Call>
class QueuedCall {
public:
    explicit QueuedCall(Call call) : m_call(std::move(call)) { Published(); }
    QueuedCall(QueuedCall&& other) noexcept(std::is_nothrow_move_constructible_v<Call>)
        : m_call(std::move(other.m_call))
    {
        Published();
    }
    QueuedCall(const QueuedCall&) = delete;
    QueuedCall& operator=(const QueuedCall&) = delete;
    QueuedCall& operator=(QueuedCall&&) = delete;
    // Either thread may drop Qt's last reference and so end the call.
    ~QueuedCall() { Received(); }

    void operator()()
    {
        Received();
        m_call();
        Published();
    }

private:
#if defined(__SANITIZE_THREAD__)
    void Published() { __tsan_release(this); }
    void Received() { __tsan_acquire(this); }
#else
    void Published() {}
    void Received() {}
#endif
    Call m_call;
};

// Runs `call` on the thread of `context`; Qt drops it when `context` is gone first.
template <typename Call>
void PostQueued(QObject* context, Call&& call)
{
    QMetaObject::invokeMethod(context, QueuedCall<std::decay_t<Call>>(std::forward<Call>(call)), Qt::QueuedConnection);
}

}  // namespace plenk
