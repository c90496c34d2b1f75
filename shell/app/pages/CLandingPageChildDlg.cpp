/*
 * Ties the browser's life to the page's visibility: showing makes and places it, hiding closes its
 * dialogs and releases it. The address, the request to navigate and the slid state outlive the
 * browser, so calls made while the page is hidden take effect at the next show.
 */
#include "shell/app/pages/CLandingPageChildDlg.h"

#include "shell/widgets/ControlId.h"
#include "shell/widgets/DialogUnits.h"
#include "shell/widgets/NestedLoops.h"
#include "shell/widgets/browser/CExplorer1.h"

namespace plenk {

CLandingPageChildDlg::CLandingPageChildDlg(QWidget* parent) : CDialogSK(kTemplateId, parent)
{
    setWindowFlags(Qt::Widget);
    resize(DialogUnits::ToPixels(502, 251));
    ApplyPlainSkin();
    OnCtlColor(this);
    hide();
}

void CLandingPageChildDlg::Navigate()
{
    m_navigated = true;
    if (m_browser) m_browser->Navigate(m_url);
}

void CLandingPageChildDlg::Slide(bool collapse)
{
    if (collapse == m_slid) return;
    m_slid = collapse;
    PlaceBrowser();
}

void CLandingPageChildDlg::PlaceBrowser()
{
    if (!m_browser) return;
    QRect place = rect();
    // Measured from the full page each time, so repeated placing does not add up: an 800 pixel
    // page gives the browser 675.
    if (m_slid) place.setWidth(place.width() - kSlidePixels);
    m_browser->setGeometry(place);
}

void CLandingPageChildDlg::resizeEvent(QResizeEvent* event)
{
    CDialogSK::resizeEvent(event);
    PlaceBrowser();
}

void CLandingPageChildDlg::showEvent(QShowEvent* event)
{
    CDialogSK::showEvent(event);
    if (m_browser) return;
    m_browser = new CExplorer1(this);
    NoteMadeNow(*m_browser);
    SetControlId(m_browser, kBrowserId);
    PlaceBrowser();
    m_browser->show();
    if (m_navigated) m_browser->Navigate(m_url);
}

void CLandingPageChildDlg::hideEvent(QHideEvent* event)
{
    CDialogSK::hideEvent(event);
    if (!m_browser) return;
    // Its page and the engine's process for it go with it, once a dialog
    // the page has open has returned.
    m_browser->hide();
    m_browser->CloseDialogs();
    DeleteLaterOutsideNestedLoops(m_browser);
    // Cleared here so that the next show makes a new browser and calls until then skip the
    // released one.
    m_browser = nullptr;
}

}  // namespace plenk
