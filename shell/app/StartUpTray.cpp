#include "shell/app/StartUpTray.h"

#include "core/log/Log.h"
#include "shell/widgets/CSystemTray.h"
#include "shell/widgets/NestedLoops.h"
#include "shell/widgets/PostQueued.h"

#include <utility>

namespace plenk {

namespace {

constexpr char kKeyringPromptTip[] = "PLENK Manager - Starting: waiting for you to unlock the desktop keyring";

}  // namespace

StartUpTray::StartUpTray(QObject& window, CSystemTray& tray, std::function<void(int)> carryOut,
                         std::function<bool()> ending)
    : m_window(window), m_tray(tray), m_carryOut(std::move(carryOut)), m_ending(std::move(ending))
{
}

bool StartUpTray::Keep(int commandId, bool started)
{
    if (started && m_kept.empty()) return false;
    if (m_ended) return true;  // the start-up ended the program, and its kept commands were said
    m_kept.push_back(commandId);
    WriteLogInfo("PLENK Manager: the tray's \"" + m_tray.CommandText(commandId) +
                     "\" is carried out once the program has started",
                 PLENK_LOCATION("CPlenkAgentDlg"));
    if (!started && commandId == CSystemTray::kCmdExit) {
        // The user wants out: the start-up's waits end now (a read of the
        // keyring then fails, logged), and the Exit follows its end.
        WriteLogInfo("PLENK Manager: the tray's Exit ends the start-up's waits, the desktop keyring's among them",
                     PLENK_LOCATION("CPlenkAgentDlg"));
        CloseNestedLoopsThen(m_window, [] {});
    }
    return true;
}

std::shared_ptr<void> StartUpTray::SayKeyringPrompts()
{
    return HearKeyringPrompts([tray = &m_tray] { tray->SetTooltipText(kKeyringPromptTip); });
}

void StartUpTray::StartUpEnded()
{
    // From the program's own loop: a kept command's window (Preferences, a
    // question) runs a loop of its own, and the start-up has returned by then.
    if (!m_kept.empty()) PostQueued(&m_window, [this] { RunNext(); });
}

void StartUpTray::RunNext()
{
    if (m_kept.empty()) return;
    const int commandId = m_kept.front();
    m_kept.pop_front();
    // Posted first, as a click would come: a command whose window stays open
    // does not hold back the next, which runs from that window's loop.
    if (!m_kept.empty()) PostQueued(&m_window, [this] { RunNext(); });
    if (m_ending())
        Drop(commandId);
    else
        m_carryOut(commandId);
}

void StartUpTray::DropAll()
{
    m_ended = true;
    for (int commandId : std::exchange(m_kept, {})) Drop(commandId);
}

void StartUpTray::Drop(int commandId)
{
    WriteLogInfo("PLENK Manager: the tray's \"" + m_tray.CommandText(commandId) +
                     "\", clicked while the program started, was not carried out: the program is ending",
                 PLENK_LOCATION("CPlenkAgentDlg"));
}

}  // namespace plenk
