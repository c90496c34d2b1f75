#include "shell/app/pages/CLandingPageChildDlg.h"

#include "shell/widgets/ControlId.h"
#include "shell/widgets/DialogUnits.h"
#include "shell/widgets/browser/CExplorer1.h"

namespace plenk {

CLandingPageChildDlg::CLandingPageChildDlg(QWidget* parent)
    : CDialogSK(kTemplateId, parent), m_browser(new CExplorer1(this))
{
    setWindowFlags(Qt::Widget);
    resize(DialogUnits::ToPixels(502, 251));
    SetControlId(m_browser, kBrowserId);
    PlaceBrowser();
    ApplyPlainSkin();
    OnCtlColor(this);
    hide();
}

void CLandingPageChildDlg::Navigate() { m_browser->Navigate(m_url); }

void CLandingPageChildDlg::Slide(bool collapse)
{
    if (collapse == m_slid) return;
    m_slid = collapse;
    PlaceBrowser();
}

void CLandingPageChildDlg::PlaceBrowser()
{
    QRect place = rect();
    if (m_slid) place.setWidth(place.width() - kSlidePixels);
    m_browser->setGeometry(place);
}

void CLandingPageChildDlg::resizeEvent(QResizeEvent* event)
{
    CDialogSK::resizeEvent(event);
    PlaceBrowser();
}

}  // namespace plenk
