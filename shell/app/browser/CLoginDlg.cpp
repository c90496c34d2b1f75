/*
 * Sets up the log-in window around one embedded browser and keeps the window alive when the user
 * closes it. Its owner decides when it is deleted.
 */
#include "shell/app/browser/CLoginDlg.h"

#include "shell/widgets/ControlId.h"
#include "shell/widgets/DialogUnits.h"
#include "shell/widgets/browser/CExplorer1.h"

#include <QCloseEvent>
#include <QKeyEvent>

namespace plenk {

CLoginDlg::CLoginDlg() : CDialogSK(kTemplateId, nullptr), m_browser(new CExplorer1(this))
{
    setWindowTitle(QStringLiteral("PLENK Manager - Login"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    resize(DialogUnits::ToPixels(526, 321));
    SetControlId(m_browser, kBrowserId);
    m_browser->setGeometry(DialogUnits::ToPixels(4, 4, 518, 313));
    ApplyPlainSkin();
    OnCtlColor(this);
}

void CLoginDlg::closeEvent(QCloseEvent* event)
{
    // An ignored close event stops Qt from closing the window, so hiding it is done by hand and
    // the page stays loaded.
    event->ignore();
    hide();
}

void CLoginDlg::keyPressEvent(QKeyEvent* event)
{
    // Keys the web form did not take never end the window.
    event->ignore();
}

}  // namespace plenk
