// An ending closes the loops the windows run inside the program's own (a
// message box, a file chooser) as Cancel would, waits for a worker's loop to
// end with its work, and runs what waited only once every loop has returned.
#include "shell/widgets/CPlenkMessageBoxDlg.h"
#include "shell/widgets/NestedLoops.h"
#include "shell/widgets/RunOnWorker.h"
#include "tests/support/QtTestApp.h"

#include <QApplication>
#include <QFileDialog>
#include <QObject>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace plenk;

namespace {

bool AWindowOfKindShows(const char* className)
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && widget->inherits(className)) return true;
    return false;
}

}  // namespace

TEST(NestedLoopsTest, WhatWaitsRunsOnceTheClosedLoopsHaveReturned)
{
    std::vector<std::string> events;
    std::atomic<bool> release = false;
    QObject context;
    // Each loop opens the next one inside itself (box, chooser, worker), then
    // the ending comes from inside the innermost; every step follows the one
    // before it, however slow the machine.
    std::function<void()> openChooser, openWorker, endThem, openLater;
    QTimer::singleShot(0, &context, [&] {
        QTimer::singleShot(0, &context, openChooser);
        const bool yes = ShowPlenkMessageBox("Go on?", kButtonsYesNo, kIconQuestion);
        events.push_back(yes ? "box: yes" : "box: cancelled");
    });
    openChooser = [&] {
        QTimer::singleShot(0, &context, openWorker);
        const QStringList chosen = ChooseFilesToOpen(nullptr, QStringLiteral("Choose"), QStringLiteral("*"));
        events.push_back(chosen.isEmpty() ? "chooser: nothing chosen" : "chooser: files");
    };
    openWorker = [&] {
        QTimer::singleShot(0, &context, endThem);
        RunOnWorker([&] {
            while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        });
        events.push_back("worker: ended");
    };
    endThem = [&] {
        ASSERT_EQ(OpenNestedLoops(), 3);
        EXPECT_TRUE(AWindowOfKindShows("plenk::CPlenkMessageBoxDlg"));
        EXPECT_TRUE(AWindowOfKindShows("QFileDialog"));
        CloseNestedLoopsThen(context, [&] { events.push_back("then"); });
        // A loop that opens while the ending waits is closed as well.
        QTimer::singleShot(0, &context, openLater);
    };
    openLater = [&] {
        events.push_back(ShowPlenkMessageBox("Later?", kButtonsYesNo, kIconQuestion) ? "later: yes"
                                                                                     : "later: cancelled");
        // The worker's loop ends only with its work, which ends after the others are closed.
        QTimer::singleShot(50, &context, [&] {
            events.push_back("work released");
            release = true;
        });
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return !events.empty() && events.back() == "then"; }, 120000));
    EXPECT_EQ(events, (std::vector<std::string>{"later: cancelled", "work released", "worker: ended",
                                                "chooser: nothing chosen", "box: cancelled", "then"}));
    EXPECT_EQ(OpenNestedLoops(), 0);
}

TEST(NestedLoopsTest, WithNoLoopOpenWhatWaitsRunsAtOnceAndIsDroppedWithItsContext)
{
    bool ran = false;
    {
        QObject context;
        CloseNestedLoopsThen(context, [&] { ran = true; });
        EXPECT_TRUE(ran);
    }
    // A context gone before the loops have returned takes what waited with it.
    ran = false;
    bool returned = false;
    auto context = std::make_unique<QObject>();
    QTimer::singleShot(0, [&] {
        ShowPlenkMessageBox("Go on?", kButtonsYesNo, kIconQuestion);
        returned = true;
    });
    QTimer::singleShot(50, [&] {
        CloseNestedLoopsThen(*context, [&] { ran = true; });
        context.reset();
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return returned; }, 120000));
    QTest::qWait(50);
    EXPECT_FALSE(ran);
    EXPECT_EQ(OpenNestedLoops(), 0);
}
