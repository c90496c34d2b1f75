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
#include <mutex>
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

// A dialog run by `ExecDialog`: its loop is counted, so it is never taken
// for the window of a loop the program did not open.
constexpr const char* kCountedWindowProperty = "plenkCountedLoopWindow";

// The loops running on the window thread above the program's own level,
// innermost first: each counted one, and a null for each level that none of
// them accounts for (a toolkit's static box, a chooser's own warning, an
// engine's bare loop). A loop of `processEvents` handles its events at its
// caller's level, so it lies above the loop that runs there.
std::vector<NestedLoop*> RunningLoops()
{
    const Registry& loops = Loops();
    std::vector<NestedLoop*> running;
    std::vector<NestedLoop*> unplaced(loops.open.rbegin(), loops.open.rend());
    const auto take = [&](int level, bool ownsItsLevel) {
        const auto placed = std::stable_partition(unplaced.begin(), unplaced.end(), [&](const NestedLoop* loop) {
            return loop->Level() == level && loop->OwnsItsLevel() == ownsItsLevel;
        });
        running.insert(running.end(), unplaced.begin(), placed);
        const bool found = placed != unplaced.begin();
        unplaced.erase(unplaced.begin(), placed);
        return found;
    };
    for (int level = QThread::currentThread()->loopLevel(); level >= loops.ownLevel; --level) {
        take(level, false);
        if (level > loops.ownLevel && !take(level, true)) running.push_back(nullptr);
    }
    // Made just before its loop starts, or beneath the program's own level:
    // still closed, after the others.
    running.insert(running.end(), unplaced.begin(), unplaced.end());
    return running;
}

// The window of the innermost loop the program did not open, closed as the
// user's close would: a menu, else the modal window on top (a box closes by
// its Escape button). Whether it closed: a box without one refuses, and so
// does a loop without a window.
bool CloseUncountedWindow()
{
    QPointer<QWidget> window = QApplication::activePopupWidget();
    if (!window) window = QApplication::activeModalWidget();
    if (!window || !window->isVisible() || window->property(kCountedWindowProperty).toBool()) return false;
    window->close();
    return !window || !window->isVisible();
}

// Whether an ending or a held deletion must wait for a loop the program did
// not open, at any depth. Such a wait says so once in the log and looks
// again shortly: nothing is deleted beneath a loop that is still open. An
// ending (`closeThem`) closes every running loop, innermost first: the
// counted ones as Cancel would, the others' windows as the user's close
// would; one that refuses is waited for, and the loops beneath it with it.
bool WaitForUncountedLoops(bool closeThem)
{
    Registry& loops = Loops();
    const std::vector<NestedLoop*> running = RunningLoops();
    const auto uncounted = std::count(running.begin(), running.end(), nullptr);
    if (uncounted > 0 && !loops.waitLogged) {
        loops.waitLogged = true;
        WriteLogInfo("PLENK Manager: a window the program did not open runs its own loop (" +
                         std::to_string(uncounted) + " open); the windows beneath it are ended once it has closed.",
                     PLENK_LOCATION("NestedLoops"));
    }
    if (uncounted == 0) loops.waitLogged = false;
    if (closeThem)
        for (NestedLoop* loop : running) {
            if (loop) {
                loop->Close();
            } else if (!CloseUncountedWindow()) {
                break;
            }
        }
    if (uncounted > 0 && !loops.retryPending) {
        loops.retryPending = true;
        QTimer::singleShot(50, QCoreApplication::instance(), [] {
            Loops().retryPending = false;
            RunWaiting();
            RunDeletions();
        });
    }
    return uncounted > 0;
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
    if (loops.waiting.empty()) return;
    // The last counted loop's end posts again; a loop the program did not open is looked at again.
    if (WaitForUncountedLoops(true) || !loops.open.empty()) return;
    std::vector<Waiting> waiting = std::exchange(loops.waiting, {});
    for (Waiting& call : waiting)
        if (call.context) call.then();
}

}  // namespace

NestedLoop::NestedLoop(std::function<void()> close, Runs runs)
    : m_close(std::move(close)), m_onWindowThread(OnWindowThread()), m_ownsItsLevel(runs == Runs::InALoopOfItsOwn)
{
    if (!m_onWindowThread) return;
    m_level = QThread::currentThread()->loopLevel() + (m_ownsItsLevel ? 1 : 0);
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
    if (m_closed) return;
    m_closed = true;
    if (m_close) m_close();
}

int OpenNestedLoops() { return int(Loops().open.size()); }

void SetOwnLoopLevel(int level) { Loops().ownLevel = level; }

void CloseNestedLoopsThen(QObject& context, std::function<void()> then)
{
    Loops().waiting.push_back({&context, std::move(then)});
    RunWaiting();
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
    if (!WaitForUncountedLoops(false) && !MayLieBeneathALoop(*object)) {
        object->deleteLater();
        return;
    }
    Loops().deletions.emplace_back(object);
}

int ExecDialog(QDialog& dialog)
{
    const QPointer<QDialog> guard(&dialog);
    // Closed as the user's close would: a window that refuses that (a
    // progress window while its job runs) ends with its job instead.
    const NestedLoop loop([guard] {
        if (guard) guard->close();
    });
    dialog.setProperty(kCountedWindowProperty, true);
    const int result = dialog.exec();
    if (guard) guard->setProperty(kCountedWindowProperty, QVariant());
    return result;
}

namespace {

// Those who hear of the keyring's prompts besides the log: any thread may wait for the keyring.
std::mutex g_promptHearersMutex;
std::vector<std::shared_ptr<std::function<void()>>> g_promptHearers;

void TellPromptHearers()
{
    std::vector<std::shared_ptr<std::function<void()>>> hearers;
    {
        std::lock_guard lock(g_promptHearersMutex);
        hearers = g_promptHearers;
    }
    for (const auto& heard : hearers) (*heard)();
}

}  // namespace

std::shared_ptr<void> HearKeyringPrompts(std::function<void()> heard)
{
    auto hearer = std::make_shared<std::function<void()>>(std::move(heard));
    {
        std::lock_guard lock(g_promptHearersMutex);
        g_promptHearers.push_back(hearer);
    }
    return std::shared_ptr<void>(nullptr, [hearer](void*) {
        std::lock_guard lock(g_promptHearersMutex);
        std::erase(g_promptHearers, hearer);
    });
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
        TellPromptHearers();
    });
    platform::SetKeyringLateWriteNotice([](const std::string& key) {
        WriteLogInfo("PLENK Manager: the desktop keyring did not answer the change of //" + key +
                         " in time: it is asked once more what it holds.",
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
