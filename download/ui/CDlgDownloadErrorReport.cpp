/*
 * Shows a web page in a frameless, skinned dialog of fixed size. The constructor places the
 * controls and wires the close button; OnInitDialog then loads the button's bitmaps and sends the
 * browser to an address built from the connection settings and the query.
 */
#include "download/ui/CDlgDownloadErrorReport.h"

#include "core/settings/ConnectionSettings.h"
#include "download/processing/DownloadErrorReport.h"
#include "shell/widgets/CPlenkCBitmapButton.h"
#include "shell/widgets/ControlId.h"
#include "shell/widgets/DialogUnits.h"
#include "shell/widgets/browser/CExplorer1.h"

namespace plenk {

namespace {
constexpr int kWidthUnits = 426;
constexpr int kHeightUnits = 224;
}  // namespace

CDlgDownloadErrorReport::CDlgDownloadErrorReport(const std::string& query, QWidget* parent)
    : CDialogSK(kTemplateId, parent),
      m_query(query),
      m_browser(PlaceControl(new CExplorer1(this), kBrowser, 0, 0, 426, 197)),
      m_closePlaceholder(PlaceControl(new QWidget(this), kClosePlaceholder, 363, 200, 57, 19)),
      m_close(new CPlenkCBitmapButton(this))
{
    setWindowTitle(QStringLiteral("PLENK Manager - Download Error Report"));
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setFixedSize(DialogUnits::ToPixels(kWidthUnits, kHeightUnits));
    m_closePlaceholder->hide();
    SetControlId(m_close, kClose);
    connect(m_close, &QAbstractButton::clicked, this, [this] { done(1); });
}

void CDlgDownloadErrorReport::OnInitDialog()
{
    m_close->LoadBitmaps(144, 146, 0, 145);
    // The button is made without a template position, so it takes the rectangle of the
    // placeholder, which stays hidden and serves only for this.
    m_close->setGeometry(m_closePlaceholder->geometry());
    m_close->show();
    m_browser->Navigate(DownloadErrorReportAddress(GetConnectionSettings(), m_query));
    // Bitmap 131 stretched, magenta see-through.
    ApplySkin(true);
    OnCtlColor(this);
}

}  // namespace plenk
