#include "shell/widgets/NestedLoops.h"

#include "core/log/Log.h"
#include "platform/secrets/SecretStore.h"
#include "shell/widgets/PostQueued.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QVariant>
#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace plenk {

namespace {

struct Waiting {
    QPointer<QObject> context;
    std::function<void()> then;
};

// Touched on the window thread only.
struct Registry {
    std::vector<NestedLoop*> open;  // outermost first
    std::uint64_t opened = 0;       // loops opened so far; each open one keeps its number
    std::vector<Waiting> waiting;
    std::vector<QPointer<QObject>> deletions;  // held until no loop is open
    int ownLevel = 0;                          // see SetOwnLoopLevel
    bool retryPending = false;                 // a look at the uncounted loops is due
    bool waitLogged = false;                   // this wait for them is in the log
};

Registry& Loops()
{
    static Registry registry;
    return registry;
}

// The number of loops opened before the object was made (`NoteMadeNow`).
constexpr const char* kMadeAfterProperty = "plenkMadeAfterLoop";

bool OnWindowThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void RunWaiting();
void RunDeletions();

// Loops running on the window thread that none of the program's own
// accounts for (the toolkit's static boxes, an engine's dialog): the
// thread's loop depth above the program's own level. Read while none of the
// program's loops is open, where nothing of its own runs above that level.
int UncountedLoops() { return std::max(0, QThread::currentThread()->loopLevel() - Loops().ownLevel); }

// Whether an ending or a held deletion must wait for a loop the program did
// not open. Such a wait says so once in the log and looks again shortly:
// nothing is deleted beneath a loop that is still open. An ending
// (`closeThem`) first closes the windows that loop may run (a modal box, a
// menu) as the user's close would; one that refuses is waited for.
bool WaitForUncountedLoops(bool closeThem)
{
    Registry& loops = Loops();
    const int uncounted = UncountedLoops();
    if (uncounted == 0) {
        loops.waitLogged = false;
        return false;
    }
    if (!loops.waitLogged) {
        loops.waitLogged = true;
        WriteLogInfo("PLENK Manager: a window the program did not open runs its own loop (" +
                         std::to_string(uncounted) + " open); the windows beneath it are ended once it has closed.",
                     PLENK_LOCATION("NestedLoops"));
    }
    if (closeThem) {
        if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
        if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
    }
    if (!loops.retryPending) {
        loops.retryPending = true;
        QTimer::singleShot(50, QCoreApplication::instance(), [] {
            Loops().retryPending = false;
            RunWaiting();
            RunDeletions();
        });
    }
    return true;
}

// From the outermost loop: a loop opened meanwhile defers the calls again.
void PostWaiting()
{
    PostQueued(QCoreApplication::instance(), [] { RunWaiting(); });
}

// Posted too, so that the deletions are asked for from the program's own
// loop, beneath no handler that was running when they were held.
void PostDeletions()
{
    PostQueued(QCoreApplication::instance(), [] { RunDeletions(); });
}

void RunDeletions()
{
    Registry& loops = Loops();
    if (!loops.open.empty() || loops.deletions.empty()) return;  // its end posts again
    if (WaitForUncountedLoops(false)) return;
    for (const QPointer<QObject>& object : std::exchange(loops.deletions, {}))
        if (object) object->deleteLater();
}

void RunWaiting()
{
    Registry& loops = Loops();
    if (!loops.open.empty() || loops.waiting.empty()) return;  // its end posts again
    if (WaitForUncountedLoops(true)) return;
    std::vector<Waiting> waiting = std::exchange(loops.waiting, {});
    for (Waiting& call : waiting)
        if (call.context) call.then();
}

}  // namespace

NestedLoop::NestedLoop(std::function<void()> close) : m_close(std::move(close)), m_onWindowThread(OnWindowThread())
{
    if (!m_onWindowThread) return;
    Registry& loops = Loops();
    m_number = ++loops.opened;
    loops.open.push_back(this);
    // An ending is waiting for the loops to end: this one ends too, once it runs.
    if (!loops.waiting.empty() && m_close)
        PostQueued(QCoreApplication::instance(), [this] {
            const std::vector<NestedLoop*>& open = Loops().open;
            if (std::find(open.begin(), open.end(), this) != open.end()) Close();
        });
}

NestedLoop::~NestedLoop()
{
    if (!m_onWindowThread) return;
    Registry& loops = Loops();
    std::erase(loops.open, this);
    if (!loops.open.empty()) return;
    if (!loops.waiting.empty()) PostWaiting();
    if (!loops.deletions.empty()) PostDeletions();
}

void NestedLoop::Close()
{
    if (m_close) m_close();
}

int OpenNestedLoops() { return int(Loops().open.size()); }

void SetOwnLoopLevel(int level) { Loops().ownLevel = level; }

void CloseNestedLoopsThen(QObject& context, std::function<void()> then)
{
    Registry& loops = Loops();
    if (loops.open.empty() && !WaitForUncountedLoops(true)) {
        then();
        return;
    }
    loops.waiting.push_back({&context, std::move(then)});
    // Innermost first; a close may end further loops on its way.
    const std::vector<NestedLoop*> open = loops.open;
    for (auto it = open.rbegin(); it != open.rend(); ++it)
        if (std::find(loops.open.begin(), loops.open.end(), *it) != loops.open.end()) (*it)->Close();
}

void NoteMadeNow(QObject& object)
{
    if (OnWindowThread()) object.setProperty(kMadeAfterProperty, QVariant::fromValue<qulonglong>(Loops().opened));
}

namespace {

// Whether one of the open loops may have a handler of `object` beneath it:
// a loop opened before the object was made cannot.
bool MayLieBeneathALoop(const QObject& object)
{
    const std::vector<NestedLoop*>& open = Loops().open;
    if (open.empty()) return false;
    const QVariant made = object.property(kMadeAfterProperty);
    if (!made.isValid()) return true;
    const qulonglong loopsBefore = made.toULongLong();
    return std::any_of(open.begin(), open.end(),
                       [loopsBefore](const NestedLoop* loop) { return loop->Number() > loopsBefore; });
}

}  // namespace

void DeleteLaterOutsideNestedLoops(QObject* object)
{
    if (object == nullptr) return;
    // The loops are the window thread's: another thread's object, or a call
    // from another thread, has none of them beneath it.
    if (!OnWindowThread() || object->thread() != QThread::currentThread()) {
        object->deleteLater();
        return;
    }
    Registry& loops = Loops();
    if (loops.open.empty() ? !WaitForUncountedLoops(false) : !MayLieBeneathALoop(*object)) {
        object->deleteLater();
        return;
    }
    loops.deletions.emplace_back(object);
}

int ExecDialog(QDialog& dialog)
{
    const QPointer<QDialog> guard(&dialog);
    // Closed as the user's close would: a window that refuses that (a
    // progress window while its job runs) ends with its job instead.
    const NestedLoop loop([guard] {
        if (guard) guard->close();
    });
    return dialog.exec();
}

void CountKeyringWaitsAsNestedLoops()
{
    platform::SetKeyringWaitScope([](std::function<void()> giveUp) -> std::shared_ptr<void> {
        return std::make_shared<NestedLoop>(std::move(giveUp));
    });
    platform::SetKeyringPromptNotice([] {
        WriteLogInfo(
            "PLENK Manager: the desktop keyring is locked: its unlock prompt waits for the user, and so "
            "does the password's read or write.",
            PLENK_LOCATION("SecretStore"));
    });
}

QStringList ChooseFilesToOpen(QWidget* parent, const QString& caption, const QString& filter)
{
    QFileDialog chooser(parent, caption, QString(), filter);
    chooser.setFileMode(QFileDialog::ExistingFiles);
    chooser.setAcceptMode(QFileDialog::AcceptOpen);
    if (ExecDialog(chooser) != QDialog::Accepted) return {};
    return chooser.selectedFiles();
}

}  // namespace plenk
