// An ending closes the loops the windows run inside the program's own (a
// message box, a file chooser) as Cancel would, waits for a worker's loop to
// end with its work, and runs what waited only once every loop has returned.
#include "shell/widgets/CPlenkMessageBoxDlg.h"
#include "shell/widgets/NestedLoops.h"
#include "shell/widgets/RunOnWorker.h"
#include "tests/support/ChooserWarning.h"
#include "tests/support/HangGuard.h"
#include "tests/support/LogCapture.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/SourceScan.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEventLoop>
#include <QFileDialog>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <regex>
#include <set>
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

namespace {

// What leads into a handler: an object's own signal, and what makes the
// program let that object go while a loop runs inside the handler.
enum class Emitter { LocalSocket, Timer, Process };
enum class Loop { MessageBox, WorkerWait };

struct LoopInHandler {
    Emitter emitter;
    Loop loop;
    const char* name;
};

class ObjectBeneathALoop : public ::testing::TestWithParam<LoopInHandler> {};

// Opens the loop of the kind asked for; `inside` runs from within it.
void RunLoop(Loop kind, const std::function<void()>& inside)
{
    if (kind == Loop::MessageBox) {
        QTimer::singleShot(0, [inside] {
            inside();
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (auto* box = qobject_cast<CPlenkMessageBoxDlg*>(widget); box && box->isVisible()) box->reject();
        });
        ShowPlenkMessageBox("Go on?", kButtonsYesNo, kIconQuestion);
        return;
    }
    std::atomic<bool> release = false;
    QTimer::singleShot(0, [&] {
        inside();
        release = true;
    });
    RunOnWorker([&] {
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
}

}  // namespace

// An object whose own signal led into a loop is let go from inside that loop
// (a socket's peer hangs up while a box opened by its readyRead waits for the
// user): it lives until the loop and its handler have returned, then goes.
TEST_P(ObjectBeneathALoop, LivesUntilTheHandlerReturnsThenGoes)
{
    const LoopInHandler& c = GetParam();
    QPointer<QObject> emitter;
    bool aliveInside = false, aliveAfterTheLoop = false, returned = false;
    // Inside the loop: the object is let go, and every deletion Qt would
    // carry out in this loop is carried out now.
    auto letGoInside = [&](const std::function<void()>& letGo) {
        return [&, letGo] {
            letGo();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QTest::qWait(20);
            aliveInside = !emitter.isNull();
        };
    };
    auto handler = [&](const std::function<void()>& letGo) {
        RunLoop(c.loop, letGoInside(letGo));
        aliveAfterTheLoop = !emitter.isNull();
        returned = true;
    };

    QLocalServer server;
    QLocalSocket client;
    QProcess* process = nullptr;
    switch (c.emitter) {
        case Emitter::LocalSocket: {
            const QString name = QStringLiteral("plenk-nested-") + QString::number(QCoreApplication::applicationPid());
            QLocalServer::removeServer(name);
            ASSERT_TRUE(server.listen(name));
            QObject::connect(&server, &QLocalServer::newConnection, [&] {
                QLocalSocket* socket = server.nextPendingConnection();
                NoteMadeNow(*socket);
                emitter = socket;
                QObject::connect(socket, &QLocalSocket::disconnected, socket,
                                 [socket] { DeleteLaterOutsideNestedLoops(socket); });
                QObject::connect(socket, &QLocalSocket::readyRead, socket, [&, socket] {
                    socket->readAll();
                    handler([&] { client.abort(); });
                });
            });
            client.connectToServer(name);
            ASSERT_TRUE(client.waitForConnected(120000));
            client.write("go\n");
            client.flush();
            break;
        }
        case Emitter::Timer: {
            auto* timer = new QTimer;
            NoteMadeNow(*timer);
            emitter = timer;
            timer->setSingleShot(true);
            QObject::connect(timer, &QTimer::timeout, timer,
                             [&, timer] { handler([timer] { DeleteLaterOutsideNestedLoops(timer); }); });
            timer->start(0);
            break;
        }
        case Emitter::Process: {
            process = new QProcess;
            NoteMadeNow(*process);
            emitter = process;
            QObject::connect(process, &QProcess::finished, process,
                             [&] { handler([&] { DeleteLaterOutsideNestedLoops(process); }); });
            process->start(QStringLiteral("/bin/true"), {});
            break;
        }
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return returned; }, 120000));
    EXPECT_TRUE(aliveInside) << "let go inside the loop, it must outlive the handler beneath it";
    EXPECT_TRUE(aliveAfterTheLoop);
    EXPECT_TRUE(QTest::qWaitFor([&] { return emitter.isNull(); }, 120000)) << "gone once the handler returned";
    EXPECT_EQ(OpenNestedLoops(), 0);
}

INSTANTIATE_TEST_SUITE_P(EveryEmitterAndLoop, ObjectBeneathALoop,
                         ::testing::Values(LoopInHandler{Emitter::LocalSocket, Loop::MessageBox, "SocketBox"},
                                           LoopInHandler{Emitter::LocalSocket, Loop::WorkerWait, "SocketWorker"},
                                           LoopInHandler{Emitter::Timer, Loop::MessageBox, "TimerBox"},
                                           LoopInHandler{Emitter::Timer, Loop::WorkerWait, "TimerWorker"},
                                           LoopInHandler{Emitter::Process, Loop::MessageBox, "ProcessBox"},
                                           LoopInHandler{Emitter::Process, Loop::WorkerWait, "ProcessWorker"}),
                         [](const ::testing::TestParamInfo<LoopInHandler>& info) {
                             return std::string(info.param.name);
                         });

// While a box stays open, objects made inside it and let go inside it go at
// once, however many come (clients of a socket): they cannot lie beneath it.
// One made before the box opened, noted or not, waits for the box's end.
TEST(NestedLoopsTest, ObjectsMadeInsideAnOpenLoopGoInsideIt)
{
    QPointer<QObject> madeBefore = new QObject;
    NoteMadeNow(*madeBefore);
    QPointer<QObject> notNoted = new QObject;
    std::vector<QPointer<QObject>> madeInside;
    bool heldInside = false, madeInsideGone = false;
    RunLoop(Loop::MessageBox, [&] {
        DeleteLaterOutsideNestedLoops(madeBefore);
        DeleteLaterOutsideNestedLoops(notNoted);
        for (int i = 0; i < 300; ++i) {
            auto* object = new QObject;
            NoteMadeNow(*object);
            madeInside.emplace_back(object);
            DeleteLaterOutsideNestedLoops(object);
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        madeInsideGone = std::all_of(madeInside.begin(), madeInside.end(), [](auto& o) { return o.isNull(); });
        heldInside = madeBefore && notNoted;
    });
    EXPECT_TRUE(madeInsideGone);
    EXPECT_TRUE(heldInside);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !madeBefore && !notNoted; }, 120000)) << "gone once the box returned";
}

// Every deletion the program asks for later goes through
// DeleteLaterOutsideNestedLoops: no source spells deleteLater itself. The
// keyring's wait in the platform layer lets its own call watcher go from the
// watcher's handler, inside that wait, where nothing opens a window.
TEST(NestedLoopsTest, NoSourceDeletesLaterButThroughTheOneFunction)
{
    const std::filesystem::path root = PLENK_SOURCE_DIR;
    const std::set<std::filesystem::path> allowed = {root / "shell/widgets/NestedLoops.cpp",
                                                     root / "platform/secrets/SecretStore.cpp"};
    const test::SourceScan scan =
        test::ScanSources([&](const std::filesystem::path& file) { return allowed.count(file) > 0; },
                          [](const std::string& code) { return code.find("deleteLater") != std::string::npos; });
    EXPECT_GT(scan.sources, 500) << "the sources were found";
    EXPECT_TRUE(scan.found.empty()) << scan.Listing();
}

// Every loop the program opens on the window thread is counted: a dialog's
// run goes through `ExecDialog`, and each other loop (an event loop's exec, a
// loop of processEvents) has its `NestedLoop` just before it. The toolkit's
// static boxes and choosers, which open a loop of their own, are not used.
TEST(NestedLoopsTest, EveryLoopTheProgramOpensIsCounted)
{
    const std::filesystem::path root = PLENK_SOURCE_DIR;
    // The keyring's wait is counted by the scope it holds; the programs' main
    // loops (the diagnostic's is its dialog's) are the level the others count from.
    const std::set<std::filesystem::path> allowed = {root / "platform/secrets/SecretStore.cpp",
                                                     root / "diagnostic/main.cpp", root / "shell/app/main.cpp"};
    const std::regex loop(
        R"(\bexec\s*\(|processEvents\s*\(|QMessageBox::(information|question|warning|critical|about)\s*\(|(QFileDialog|QInputDialog|QColorDialog|QFontDialog)::get)");
    const test::SourceScan scan =
        test::ScanSources([&](const std::filesystem::path& file) { return allowed.count(file) > 0; },
                          [&](const std::string& code) { return std::regex_search(code, loop); });
    EXPECT_GT(scan.sources, 500) << "the sources were found";
    std::string uncounted;
    for (const std::string& found : scan.found) {
        // "path:line: text": the six lines before it must open its NestedLoop.
        const std::size_t pathEnd = found.find(':');
        const int line = std::stoi(found.substr(pathEnd + 1));
        std::ifstream in(found.substr(0, pathEnd));
        std::string text, before;
        for (int number = 1; number < line && std::getline(in, text); ++number)
            if (number >= line - 6) before += text + "\n";
        const bool staticHelper =
            found.find("::get") != std::string::npos || found.find("QMessageBox::") != std::string::npos;
        if (staticHelper || before.find("NestedLoop") == std::string::npos) uncounted += found + "\n";
    }
    EXPECT_TRUE(uncounted.empty()) << uncounted;
}

// A loop opened by code that is not the program's (a toolkit's static box,
// an engine's bare loop) is not counted, but the thread's loop depth shows
// it: an ending closes its box as the user would, or waits for it, and
// neither what waited nor a held deletion runs until it has returned.
TEST(NestedLoopsTest, ALoopTheProgramDidNotOpenIsClosedOrWaitedForNeverDeletedUnder)
{
    struct Row {
        const char* name;
        bool ending;    // an ending is asked for inside it, else a deletion only
        bool closable;  // a box the ending can close; else a bare loop
    };
    for (const Row row : {Row{"a box, an ending", true, true}, Row{"a bare loop, an ending", true, false},
                          Row{"a box, a deletion", false, true}}) {
        SCOPED_TRACE(row.name);
        test::LogCapture log;
        std::vector<std::string> events;
        QObject context;
        QPointer<QObject> deleted = new QObject;
        QEventLoop bare;
        bool open = false;
        QTimer::singleShot(0, &context, [&] {
            QTimer::singleShot(0, &context, [&] {
                if (row.ending) CloseNestedLoopsThen(context, [&] { events.push_back("then"); });
                DeleteLaterOutsideNestedLoops(deleted);
                // What the ending could not close is ended by its owner, later.
                QTimer::singleShot(300, &context, [&] {
                    if (!open) return;
                    events.push_back(deleted ? "alive while open" : "deleted while open");
                    if (row.closable) {
                        if (QWidget* box = QApplication::activeModalWidget()) box->close();
                    } else {
                        bare.quit();
                    }
                });
            });
            open = true;
            if (row.closable)
                QMessageBox::information(nullptr, QStringLiteral("Not ours"), QStringLiteral("A box"));
            else
                bare.exec();
            open = false;
            events.push_back("returned");
        });
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return deleted.isNull() && (!row.ending || (!events.empty() && events.back() == "then")); }, 120000));
        const std::vector<std::string> expected =
            !row.ending    ? std::vector<std::string>{"alive while open", "returned"}
            : row.closable ? std::vector<std::string>{"returned", "then"}  // closed by the ending at once
                           : std::vector<std::string>{"alive while open", "returned", "then"};
        EXPECT_EQ(events, expected);
        EXPECT_TRUE(log.contains("a window the program did not open runs its own loop (1 open)"));
    }
}

// A loop the program did not open above one of its own (the chooser's own
// "File not found." warning above the chooser, a box without an Escape
// button above a box of the program's): an ending closes it first, as the
// user's close would, then the loop beneath; one it cannot close is logged
// and waited for, and the loops beneath it stay open until it has returned.
// An object let go inside it, made before it opened, outlives it.
TEST(NestedLoopsTest, ALoopTheProgramDidNotOpenAboveOneOfItsOwnIsClosedFirstOrWaitedFor)
{
    struct Row {
        const char* name;
        std::function<void(std::vector<std::string>&)> openOuter;
        std::function<bool()> outerShows;
        std::function<bool(std::vector<std::string>&)> openInner;  // from a call of its own; whether it could
        std::function<QWidget*()> inner;
        bool closable;
        std::vector<std::string> expected;
    };
    const auto refusingBox = [] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible() && box->text() == "No way out")
                return static_cast<QWidget*>(box);
        return static_cast<QWidget*>(nullptr);
    };
    const Row rows[] = {
        {"the chooser's own warning above the chooser",
         [](auto& events) {
             const QStringList chosen = ChooseFilesToOpen(nullptr, QStringLiteral("Choose"), QStringLiteral("*"));
             events.push_back(chosen.isEmpty() ? "outer: nothing chosen" : "outer: files");
         },
         [] { return test::ShownFileChooser() != nullptr; },
         [](auto&) { return test::TypeANameThatDoesNotExistSoon(); },
         []() -> QWidget* {
             for (QWidget* widget : QApplication::topLevelWidgets())
                 if (qobject_cast<QMessageBox*>(widget) && widget->isVisible()) return widget;
             return nullptr;
         },
         true,
         {"outer: nothing chosen", "alive at the outer's return", "then"}},
        {"a box without an Escape button above a box of the program's",
         [](auto& events) {
             const bool yes = ShowPlenkMessageBox("Go on?", kButtonsYesNo, kIconQuestion);
             events.push_back(yes ? "outer: yes" : "outer: cancelled");
         },
         [] { return AWindowOfKindShows("plenk::CPlenkMessageBoxDlg"); },
         [](auto& events) {
             QTimer::singleShot(0, [&events] {
                 QMessageBox box(QMessageBox::Warning, QStringLiteral("Not ours"), QStringLiteral("No way out"));
                 box.addButton(QStringLiteral("Keep"), QMessageBox::AcceptRole);
                 box.addButton(QStringLiteral("Keep too"), QMessageBox::AcceptRole);
                 box.exec();
                 events.push_back("inner returned");
             });
             return true;
         },
         refusingBox,
         false,
         {"outer still open", "alive while open", "inner returned", "outer: cancelled", "alive at the outer's return",
          "then"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        test::LogCapture log;
        const test::PersonAtTheHangGuard person;
        std::vector<std::string> events;
        QObject context;
        QPointer<QObject> object;
        bool innerOpening = false, ended = false;
        QTimer::singleShot(0, &context, [&] {
            row.openOuter(events);
            events.push_back(object ? "alive at the outer's return" : "deleted at the outer's return");
        });
        QTimer steps;
        QObject::connect(&steps, &QTimer::timeout, [&] {
            if (!innerOpening && row.outerShows()) {
                // Made inside the program's loop, before the other one opened.
                object = new QObject;
                NoteMadeNow(*object);
                innerOpening = row.openInner(events);
            } else if (innerOpening && !ended && row.inner()) {
                ended = true;
                CloseNestedLoopsThen(context, [&] { events.push_back("then"); });
                DeleteLaterOutsideNestedLoops(object);
                if (row.closable) return;
                // What the ending could not close is ended by its owner, later.
                QTimer::singleShot(300, &context, [&] {
                    events.push_back(row.outerShows() ? "outer still open" : "outer closed beneath it");
                    events.push_back(object ? "alive while open" : "deleted while open");
                    if (auto* box = qobject_cast<QMessageBox*>(row.inner())) box->buttons().front()->click();
                });
            }
        });
        steps.start(20);
        ASSERT_TRUE(QTest::qWaitFor([&] { return object.isNull() && !events.empty() && events.back() == "then"; },
                                    test::kHangGuardMs))
            << "the ending is still waiting";
        EXPECT_FALSE(person.Came()) << "the ending waited for a person";
        EXPECT_EQ(events, row.expected);
        EXPECT_TRUE(log.contains("a window the program did not open runs its own loop (1 open)"));
        EXPECT_EQ(OpenNestedLoops(), 0);
    }
}
