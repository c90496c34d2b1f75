#include "shell/app/WindowNotices.h"

#include "core/log/Log.h"
#include "shell/widgets/CPlenkMessageBoxDlg.h"
#include "shell/widgets/MessageBoxKinds.h"
#include "shell/widgets/NestedLoops.h"
#include "shell/widgets/PostQueued.h"

#include <utility>

namespace plenk {

void SetUpMessageBox(CPlenkMessageBoxDlg& box, const std::string& text, int buttonSet, int iconKind,
                     AgentSettings* settings)
{
    box.SetMessageText(text);
    box.SetButtons(buttonSet);
    box.SetIcon(iconKind);
    box.SetSettings(settings);
}

WindowNotices::WindowNotices(QWidget& owner, std::function<AgentSettings*()> settings)
    : m_owner(owner), m_settings(std::move(settings))
{
}

WindowNotices::~WindowNotices() { StopListening(); }

void WindowNotices::ListenToLogProblems()
{
    m_listening = true;
    // Said from whichever thread wrote the line the log could not take.
    SetLogProblemHandler([this](const std::string& text) {
        PostQueued(this, [this, text] {
            if (!m_closed) ShowLogNotice(text);
        });
    });
}

void WindowNotices::StopListening()
{
    if (std::exchange(m_listening, false)) SetLogProblemHandler({});
}

CPlenkMessageBoxDlg* WindowNotices::Open(const std::string& text, int icon)
{
    auto* box = new CPlenkMessageBoxDlg(&m_owner);
    NoteMadeNow(*box);
    SetUpMessageBox(*box, text, kButtonsOk, icon, m_settings());
    connect(box, &QDialog::finished, box, [box] { DeleteLaterOutsideNestedLoops(box); });
    box->show();
    box->raise();
    return box;
}

void WindowNotices::ShowNotice(const std::string& text, int icon)
{
    Close(m_notice);
    m_notice = Open(text, icon);
}

// The log's trouble has a box of its own: the session's notices come and go
// (the log-in's ends with it) and must not take it away unread.
void WindowNotices::ShowLogNotice(const std::string& text)
{
    Close(m_logNotice);
    m_logNotice = Open(text, kIconError);
}

void WindowNotices::CloseForGood()
{
    m_closed = true;
    Close(m_notice);
    Close(m_logNotice);
}

void WindowNotices::Close(QPointer<CPlenkMessageBoxDlg>& notice)
{
    if (!notice) return;
    notice->hide();
    DeleteLaterOutsideNestedLoops(notice);
    notice = nullptr;
}

}  // namespace plenk
