#include "shell/widgets/RunOnWorker.h"

#include "core/log/Log.h"
#include "core/util/GuardedWork.h"
#include "shell/widgets/NestedLoops.h"
#include "shell/widgets/PostQueued.h"

#include <QEventLoop>
#include <QObject>
#include <QPointer>
#include <memory>
#include <mutex>
#include <thread>

namespace plenk {

namespace {

constexpr char kUnit[] = "RunOnWorker";

// The worker's way back to the context: a child of it, so it is gone with it.
// The worker posts only under the lock while the relay exists, and the
// relay's end removes what was posted to it.
struct RelayState {
    std::mutex mutex;
    QObject* relay = nullptr;
};

class Relay final : public QObject {
public:
    Relay(QObject& context, std::shared_ptr<RelayState> state) : QObject(&context), m_state(std::move(state))
    {
        m_state->relay = this;
        NoteMadeNow(*this);
    }
    ~Relay() override
    {
        std::lock_guard lock(m_state->mutex);
        m_state->relay = nullptr;
    }

private:
    std::shared_ptr<RelayState> m_state;
};

}  // namespace

bool RunOnWorker(const std::function<void()>& work)
{
    QEventLoop loop;
    bool ended = false;
    std::thread worker([&] {
        ended = RunGuarded(work, "A job on a worker", PLENK_LOCATION(kUnit));
        // Queued: delivered once the loop runs, even when the work ends at once.
        PostQueued(&loop, [&loop] { loop.quit(); });
    });
    // An ending waits for this loop: it ends with the work alone.
    const NestedLoop nested;
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    worker.join();
    return ended;
}

void RunInBackground(QObject& context, std::function<void()> work, std::function<void()> done)
{
    auto state = std::make_shared<RelayState>();
    new Relay(context, state);
    std::thread([state, work = std::move(work), done = std::move(done)]() mutable {
        // A failed job still reports back: `done` sees what the work left.
        RunGuarded(work, "A job in the background", PLENK_LOCATION(kUnit));
        std::lock_guard lock(state->mutex);
        QObject* relay = state->relay;
        if (relay == nullptr) return;
        PostQueued(relay, [relay, done = std::move(done)] {
            const QPointer<QObject> self(relay);  // `done` may end the context, and the relay with it
            done();
            DeleteLaterOutsideNestedLoops(self);
        });
    }).detach();
}

}  // namespace plenk
