#pragma once
#include "shell/widgets/PostQueued.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace plenk {

// Calls from a worker that run on a window's GUI thread; the worker waits for
// each answer. Once closed (the window is going away), waiting and later
// calls return at once with their neutral answer, so that the window can wait
// for its worker without a dead-lock. A call made on the GUI thread itself
// runs directly.
class GuiThreadCalls final {
public:
    explicit GuiThreadCalls(QObject& context) : m_context(context) {}
    GuiThreadCalls(const GuiThreadCalls&) = delete;
    GuiThreadCalls& operator=(const GuiThreadCalls&) = delete;

    void Close()
    {
        std::lock_guard lock(m_state->mutex);
        m_state->closed = true;
        m_state->answered.notify_all();
    }

    // Runs `call` on the GUI thread and returns its answer; `closed` when the window closed first.
    template <typename Result>
    Result Call(std::function<Result()> call, Result closed)
    {
        if (QThread::currentThread() == m_context.thread()) return call();
        struct Answer {
            bool done = false;
            Result value{};
        };
        auto answer = std::make_shared<Answer>();
        const std::shared_ptr<State> state = m_state;
        {
            std::lock_guard lock(state->mutex);
            if (state->closed) return closed;
        }
        // Dropped by Qt when the context is deleted before the call runs.
        PostQueued(&m_context, [state, answer, call = std::move(call)] {
            Result value = call();
            std::lock_guard lock(state->mutex);
            answer->value = std::move(value);
            answer->done = true;
            state->answered.notify_all();
        });
        std::unique_lock lock(state->mutex);
        state->answered.wait(lock, [&] { return answer->done || state->closed; });
        return answer->done ? answer->value : closed;
    }

    // The same for calls without an answer.
    void Run(const std::function<void()>& call)
    {
        Call<bool>(
            [call] {
                call();
                return true;
            },
            false);
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable answered;
        bool closed = false;
    };
    QObject& m_context;
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

}  // namespace plenk
