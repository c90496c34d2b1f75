#include "shell/widgets/PostQueued.h"
#include "tests/support/HangGuard.h"

#include <QObject>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace plenk;

// Workers hand calls, with what they made, to the window's thread, which runs
// them between its events. Under ThreadSanitizer the hand-off is ordered: a
// bare queued QMetaObject::invokeMethod reports a race on the captured values,
// as Qt's own ordering is invisible to it.
TEST(PostQueuedTest, CallsRunOnTheContextThreadWithWhatTheWorkerMade)
{
    QObject context;
    constexpr int kWorkers = 4;
    constexpr int kCalls = 1000;
    int received = 0;
    int wrongThread = 0;
    std::size_t characters = 0;
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w)
        workers.emplace_back([&, w] {
            for (int i = 0; i < kCalls; ++i) {
                auto text = std::make_unique<std::string>(std::to_string(w * kCalls + i));
                PostQueued(&context, [&, text = std::move(text)] {
                    characters += text->size();
                    if (QThread::currentThread() != context.thread()) ++wrongThread;
                    ++received;
                });
            }
        });
    EXPECT_TRUE(QTest::qWaitFor([&] { return received == kWorkers * kCalls; }, plenk::test::kHangGuardMs)) << received;
    for (std::thread& worker : workers) worker.join();
    EXPECT_EQ(wrongThread, 0);
    std::size_t expected = 0;
    for (int n = 0; n < kWorkers * kCalls; ++n) expected += std::to_string(n).size();
    EXPECT_EQ(characters, expected);

    // A call to a context that is gone is dropped, and what it carried freed.
    auto gone = std::make_unique<QObject>();
    auto carried = std::make_shared<int>(0);
    std::thread([&] { PostQueued(gone.get(), [&received, carried] { ++received; }); }).join();
    const std::weak_ptr<int> watch = carried;
    carried.reset();
    gone.reset();
    QTest::qWait(50);
    EXPECT_EQ(received, kWorkers * kCalls);
    EXPECT_TRUE(watch.expired());
}
