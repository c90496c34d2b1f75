#include "shell/widgets/NestedLoops.h"

#include "core/log/Log.h"
#include "platform/secrets/SecretStore.h"
#include "shell/widgets/PostQueued.h"

#include <QCoreApplication>
#include <QDialog>
#include <QFileDialog>
#include <QPointer>
#include <QThread>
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
    if (!loops.open.empty()) return;  // its end posts again
    for (const QPointer<QObject>& object : std::exchange(loops.deletions, {}))
        if (object) object->deleteLater();
}

void RunWaiting()
{
    Registry& loops = Loops();
    if (!loops.open.empty()) return;  // its end posts again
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

void CloseNestedLoopsThen(QObject& context, std::function<void()> then)
{
    Registry& loops = Loops();
    if (loops.open.empty()) {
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
    if (!OnWindowThread() || object->thread() != QThread::currentThread() || !MayLieBeneathALoop(*object)) {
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
