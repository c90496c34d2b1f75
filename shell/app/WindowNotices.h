#pragma once
#include <QObject>
#include <QPointer>
#include <functional>
#include <string>

class QWidget;

namespace plenk {

struct AgentSettings;
class CPlenkMessageBoxDlg;

// A message box of the program's own with its text, buttons, icon and the
// settings its more-information page reads.
void SetUpMessageBox(CPlenkMessageBoxDlg& box, const std::string& text, int buttonSet, int iconKind,
                     AgentSettings* settings);

// The main window's messages that wait for nobody: the session's notice and
// the log's trouble, each in a box of its own beside the window.
class WindowNotices final : public QObject {
    Q_OBJECT
public:
    WindowNotices(QWidget& owner, std::function<AgentSettings*()> settings);
    ~WindowNotices() override;

    // From now on a line the log could not take is said in its box.
    void ListenToLogProblems();
    void StopListening();
    // Replaces the session's notice shown now.
    void ShowNotice(const std::string& text, int icon);
    void ShowLogNotice(const std::string& text);
    // The program ends: both go, and the log's trouble is no longer said.
    void CloseForGood();

private:
    CPlenkMessageBoxDlg* Open(const std::string& text, int icon);
    static void Close(QPointer<CPlenkMessageBoxDlg>& notice);

    QWidget& m_owner;
    std::function<AgentSettings*()> m_settings;
    QPointer<CPlenkMessageBoxDlg> m_notice;     // the session's
    QPointer<CPlenkMessageBoxDlg> m_logNotice;  // the log cannot be written
    bool m_listening = false;
    bool m_closed = false;
};

}  // namespace plenk
