/*
 * Shows the result page for one record in a browser control and ends with a code that tells
 * whether the user accepted it, rejected it or closed the window another way. The constructor
 * places the browser and a hidden file line; OnInitDialog adds the buttons, fills the line and
 * starts the navigation.
 */
#include "upload/files/qa/ui/CDlgVideoQA.h"

#include "core/settings/ConnectionSettings.h"
#include "shell/widgets/CPlenkCBitmapButton.h"
#include "shell/widgets/ControlId.h"
#include "shell/widgets/DialogUnits.h"
#include "shell/widgets/browser/CExplorer1.h"
#include "upload/files/qa/VideoQAPage.h"
#include "upload/files/qa/VideoQARecord.h"

#include <QLabel>

namespace plenk {

namespace {
// Sizes and positions here are dialog units, which DialogUnits::ToPixels turns into pixels.
constexpr int kWidthUnits = 564;
constexpr int kHeightUnits = 360;
constexpr int kFileLinePoints = 10;

CPlenkCBitmapButton* MakeButton(QWidget* parent, int id, int x, int y, int normal, int pressed, int disabled)
{
    auto* button = new CPlenkCBitmapButton(parent);
    SetControlId(button, id);
    button->LoadBitmaps(normal, pressed, 0, disabled);
    button->move(DialogUnits::ToPixels(x, y, 0, 0).topLeft());
    button->resize(button->sizeHint());
    return button;
}
}  // namespace

CDlgVideoQA::CDlgVideoQA(const VideoQARecord& record, QWidget* parent)
    : CDialogSK(kTemplateId, parent),
      m_record(record),
      m_browser(PlaceControl(new CExplorer1(this), kBrowser, 0, 0, kWidthUnits, 327)),
      m_fileLine(PlaceControl(new QLabel(this), kFileLine, 47, 335, 330, 12))
{
    setWindowTitle(QStringLiteral("PLENK Manager"));
    setFixedSize(DialogUnits::ToPixels(kWidthUnits, kHeightUnits));
    m_fileLine->hide();
}

void CDlgVideoQA::OnInitDialog()
{
    m_accept = MakeButton(this, kAcceptButton, 433, 334, 210, 212, 211);
    m_reject = MakeButton(this, kRejectButton, 495, 334, 192, 194, 193);
    connect(m_accept, &QAbstractButton::clicked, this, [this] { done(kAccepted); });
    connect(m_reject, &QAbstractButton::clicked, this, [this] { done(kRejected); });
    m_accept->show();
    m_reject->show();
    ApplySkin(true);

    QFont font(QStringLiteral("Times New Roman"), kFileLinePoints);
    m_fileLine->setFont(font);
    m_fileLine->setText(QString::fromStdString(ProcessedFileText(m_record)));
    m_fileLine->show();
    OnCtlColor(this);
    NavigateToResults();
}

void CDlgVideoQA::NavigateToResults()
{
    // The buttons stay off until Navigate returns, so a click cannot end the window during the
    // call; its outcome is not looked at.
    m_accept->setEnabled(false);
    m_reject->setEnabled(false);
    m_address = VideoQAPageAddress(GetConnectionSettings(), m_record);
    m_browser->Navigate(m_address);
    m_accept->setEnabled(true);
    m_reject->setEnabled(true);
}

// The base dialog's reject would end with QDialog::Rejected, which is 0 like kRejected, and Escape
// would then refuse the file; 2 keeps it.
void CDlgVideoQA::reject() { done(kOtherEnd); }

}  // namespace plenk
