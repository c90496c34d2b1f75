#pragma once
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>

class QDialog;
class QObject;
class QWidget;

namespace plenk {

// One event loop that runs inside the program's own on the window thread: a
// dialog's or a message box's modal run, a file chooser, a wait for a worker
// or for the pages' own workers. While one is open, the window that started
// it must stay: an ending closes the open loops and ends the windows only once
// every one has returned (`CloseNestedLoopsThen`). Made on another thread it
// counts for nothing.
class NestedLoop final {
public:
    // How the loop runs the events: in an event loop of its own, one level
    // deeper than its caller (an `exec`), or from its caller's level (a loop
    // of `processEvents`). Made just before the loop starts.
    enum class Runs { InALoopOfItsOwn, OnTheCallersLevel };

    // `close` ends the loop as Cancel would; none for a loop that ends only
    // with its work (a wait for a worker).
    explicit NestedLoop(std::function<void()> close = {}, Runs runs = Runs::InALoopOfItsOwn);
    ~NestedLoop();
    NestedLoop(const NestedLoop&) = delete;
    NestedLoop& operator=(const NestedLoop&) = delete;

    // Asks the loop to end as Cancel would; once: a window that refused ends
    // with its job.
    void Close();
    // Its place among the loops opened on the window thread, from 1.
    std::uint64_t Number() const { return m_number; }
    // The window thread's loop level its events are handled at, and whether
    // that level is this loop's own.
    int Level() const { return m_level; }
    bool OwnsItsLevel() const { return m_ownsItsLevel; }

private:
    std::function<void()> m_close;
    bool m_onWindowThread;
    bool m_ownsItsLevel;
    bool m_closed = false;
    int m_level = 0;
    std::uint64_t m_number = 0;
};

// The nested loops open now.
int OpenNestedLoops();

// The window thread's loop depth at which the program's own handlers run
// while none of its nested loops is open: 1 under `QApplication::exec` or a
// main dialog's `exec`, 0 (the default) where the caller runs the events
// itself. A deeper loop is one the program did not open (a toolkit's or an
// engine's own): an ending and a held deletion wait until it has returned.
void SetOwnLoopLevel(int level);

// Closes every loop above the program's own level, innermost first, and each
// one that opens before `then` has run; `then` runs once none is open: at
// once when none is, else from the outermost loop after the last has
// returned. A nested loop is closed as Cancel would; a loop the program did
// not open (a chooser's own warning, a toolkit's static box), at any depth,
// as the user's close would, if it can be: one that refuses is logged once
// and waited for, and the loops beneath it are closed after it. Dropped when
// `context` is gone by then.
void CloseNestedLoopsThen(QObject& context, std::function<void()> then);

// The program's one way to delete an object later (in place of
// `deleteLater`). A nested loop carries out the deletions asked for within
// it, and the object's own handler may lie beneath that loop: a socket whose
// readyRead opened a box, deleted by its disconnected while the box is open,
// would be returned into once the box closes. So while a nested loop is open
// on the window thread the deletion waits until the last one has returned
// (and the handlers beneath it with it); otherwise it is `deleteLater`.
// An object noted by `NoteMadeNow` after every open loop had opened has no
// handler beneath them: it goes by `deleteLater` at once, so that objects
// made and ended while a box stays open do not pile up. While a loop the
// program did not open runs, at any depth, every deletion waits for it:
// when it opened is not known.
void DeleteLaterOutsideNestedLoops(QObject* object);

// Notes on `object`, as it is made, how many loops had opened by then. Any
// object whose deletion is asked for may be noted; one not noted is held
// while any loop is open.
void NoteMadeNow(QObject& object);

// `dialog.exec()` as a nested loop that an ending closes as the user's close
// would (Cancel, for most).
int ExecDialog(QDialog& dialog);

// Makes every wait for the desktop keyring (its prompt may wait for the user)
// a nested loop that an ending closes as a give-up: that read or write fails.
// A wait that goes on past its give-up for the keyring's prompt is logged.
void CountKeyringWaitsAsNestedLoops();

// While the returned holder lives, `heard` runs too (on the waiting thread)
// each time such a wait goes on for the keyring's prompt.
std::shared_ptr<void> HearKeyringPrompts(std::function<void()> heard);

// The file choosers, as nested loops an ending closes (an empty choice).
QStringList ChooseFilesToOpen(QWidget* parent, const QString& caption, const QString& filter);

}  // namespace plenk
