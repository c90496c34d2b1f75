/*
 * Builds a small skinned dialog with a notice and a close button. The button rejects the dialog,
 * which ends a modal run with QDialog::Rejected.
 */
#include "shell/app/pages/CPreferenceDlg.h"

#include "shell/app/AppArtwork.h"
#include "shell/widgets/CPlenkCBitmapButton.h"
#include "shell/widgets/DialogUnits.h"

#include <QLabel>
#include <QVBoxLayout>

namespace plenk {

CPreferenceDlg::CPreferenceDlg(QWidget* parent) : CDialogSK(kTemplateId, parent)
{
    setWindowTitle(QStringLiteral("Preferences"));
    // True lets the user drag the dialog by its background, and this recipe also sets the colour
    // key.
    ApplySkin(true);
    resize(DialogUnits::ToPixels(300, 120));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(
        new QLabel(QStringLiteral("The preferences are edited in the settings file of this version."), this));
    auto* close = new CPlenkCBitmapButton(this);
    LoadAppBitmaps(close, 144, 146, 0, 145);
    layout->addWidget(close, 0, Qt::AlignRight);
    connect(close, &QAbstractButton::clicked, this, &QDialog::reject);
    OnCtlColor(this);
}

}  // namespace plenk
