#include "shell/widgets/RunOnWorker.h"

#include <QEventLoop>
#include <thread>

namespace plenk {

void RunOnWorker(const std::function<void()>& work)
{
    QEventLoop loop;
    std::thread worker([&] {
        work();
        // Queued: delivered once the loop runs, even when the work ends at once.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    worker.join();
}

}  // namespace plenk
