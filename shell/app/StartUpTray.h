#pragma once
#include <deque>
#include <functional>
#include <memory>

class QObject;

namespace plenk {

class CSystemTray;

// The tray while the program starts: a command clicked before the start-up
// has ended is kept, and the kept ones are carried out in the order they came
// once it has (one by one, from the program's own loop); a command clicked
// while kept ones still wait joins them. A second process's verb waits for
// them too. When the program ends first, each kept command is said in the
// log as not carried out. The tray's Exit clicked during the start-up ends
// the start-up's waits (the desktop keyring's, whose prompt may wait for a
// person without end, among them) as an ending ends every counted loop, so
// that it is carried out without a person; and while the start-up waits for
// the keyring's prompt, the tray's tooltip says so.
class StartUpTray final {
public:
    // `carryOut` runs a command on the window; `ending` says whether an
    // ending is under way (a kept command is then dropped).
    StartUpTray(QObject& window, CSystemTray& tray, std::function<void(int)> carryOut, std::function<bool()> ending);
    StartUpTray(const StartUpTray&) = delete;
    StartUpTray& operator=(const StartUpTray&) = delete;

    // Whether the command is kept (or, once the program has ended, dropped):
    // the start-up has not ended (`started` false), or kept ones still wait.
    bool Keep(int commandId, bool started);
    // The start-up has ended: the kept commands run, posted from here.
    void StartUpEnded();
    // The program ends: the kept commands are said as not carried out.
    void DropAll();
    bool Waiting() const { return !m_kept.empty(); }

    // While the returned holder lives, a wait for the keyring's prompt is
    // said in the tray's tooltip; the caller sets the tooltip again after.
    std::shared_ptr<void> SayKeyringPrompts();

private:
    void RunNext();
    void Drop(int commandId);

    QObject& m_window;
    CSystemTray& m_tray;
    std::function<void(int)> m_carryOut;
    std::function<bool()> m_ending;
    std::deque<int> m_kept;  // clicked while the program started
    bool m_ended = false;    // the program has ended: nothing is kept any more
};

}  // namespace plenk
