/*
 * Opens pages of the service, one kind in a window of the program and the others through the
 * desktop's browser. The window is shared: ShowPage makes it when there is none and otherwise
 * loads the next address into it.
 */
#include "shell/app/browser/CWebPageDlg.h"

#include "core/settings/AgentSettings.h"
#include "core/webservices/WebServices.h"
#include "shell/widgets/CPlenkMessageBoxDlg.h"
#include "shell/widgets/ControlId.h"
#include "shell/widgets/DialogUnits.h"
#include "shell/widgets/browser/CExplorer1.h"

#include <QPointer>

namespace plenk {

namespace {
// Turns null when the window deletes itself on closing, so the next ShowPage makes a new one.
QPointer<CWebPageDlg> g_current;
constexpr int kMargin = 6;
}  // namespace

void OpenServicePage(int page, AgentSettings* settings, int mediaId, const std::string& helpPath, int contactListId)
{
    // Declared at function level because the reference below may refer to it until the end of the
    // call.
    AgentSettings none;
    const AgentSettings& record = settings ? *settings : none;
    if (page == CPlenkMessageBoxDlg::kMoreInfoPage) {
        CWebPageDlg::ShowPage(PlenkWebPageAddress(page, record, mediaId, helpPath, contactListId),
                              "PLENK Manager - More Information");
        return;
    }
    OpenPlenkWebBrowser(page, record, mediaId, helpPath, contactListId);
}

CWebPageDlg::CWebPageDlg() : CDialogSK(0, nullptr), m_browser(new CExplorer1(this))
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                   Qt::WindowCloseButtonHint);
    resize(DialogUnits::ToPixels(526, 321));
    SetControlId(m_browser, kBrowserId);
    ApplyPlainSkin();
    OnCtlColor(this);
    // A page that closes itself closes its window.
    connect(m_browser, &CExplorer1::Closed, this, &QWidget::close);
}

CWebPageDlg* CWebPageDlg::ShowPage(const std::string& address, const std::string& title)
{
    if (!g_current) g_current = new CWebPageDlg();
    g_current->setWindowTitle(QString::fromStdString(title));
    g_current->m_browser->Navigate(address);
    g_current->show();
    g_current->raise();
    g_current->activateWindow();
    return g_current;
}

CWebPageDlg* CWebPageDlg::Current() { return g_current; }

void CWebPageDlg::resizeEvent(QResizeEvent* event)
{
    CDialogSK::resizeEvent(event);
    // The browser gets its place only here: a 600 by 400 window leaves it 588 by 388.
    m_browser->setGeometry(rect().adjusted(kMargin, kMargin, -kMargin, -kMargin));
}

}  // namespace plenk
