// A job on a worker that throws fails that job with a log line; the program
// goes on, and the waits and replies around the job end as for any failure.
#include "shell/widgets/RunOnWorker.h"
#include "tests/support/LogCapture.h"
#include "tests/support/HangGuard.h"

#include <QObject>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>

using namespace plenk;
using namespace plenk::test;

namespace {

const struct {
    const char* thrown;
    std::function<void()> work;
    const char* logged;
} kThrowingJobs[] = {
    {"a library's error", [] { (void)std::string("200").substr(4); }, "failed with an unexpected error: "},
    {"something that is no exception", [] { throw 42; }, "failed with an unexpected error."},
};

}  // namespace

TEST(RunOnWorkerTest, AJobThatThrowsFailsWithALogLineAndTheProgramGoesOn)
{
    for (const auto& job : kThrowingJobs) {
        SCOPED_TRACE(job.thrown);
        LogCapture log;
        EXPECT_FALSE(RunOnWorker(job.work));
        EXPECT_TRUE(log.contains(job.logged)) << log.all();
        EXPECT_TRUE(log.contains("ERROR A job on a worker failed")) << log.all();
    }
    bool ran = false;
    EXPECT_TRUE(RunOnWorker([&] { ran = true; }));
    EXPECT_TRUE(ran);
}

TEST(RunOnWorkerTest, ABackgroundJobThatThrowsFailsWithALogLineAndStillReportsBack)
{
    for (const auto& job : kThrowingJobs) {
        SCOPED_TRACE(job.thrown);
        LogCapture log;
        QObject context;
        bool reported = false;
        RunInBackground(context, job.work, [&] { reported = true; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return reported; }, kHangGuardMs));
        EXPECT_TRUE(log.contains(job.logged)) << log.all();
        EXPECT_TRUE(log.contains("ERROR A job in the background failed")) << log.all();
    }
}
