/*
 * Builds a page from its title and a fixed note, kept in the vertical middle by a stretch above
 * and below, and gives derived pages a message box. The page starts hidden, so its owner decides
 * when it appears.
 */
#include "shell/app/pages/PlaceholderPage.h"

#include "shell/widgets/CPlenkMessageBoxDlg.h"
#include "shell/widgets/SkinColors.h"
#include "shell/widgets/SkinImages.h"

#include <QLabel>
#include <QVBoxLayout>

namespace plenk {

PlaceholderPage::PlaceholderPage(int templateId, const char* title, QWidget* parent)
    : CDialogSK(templateId, parent), m_title(new QLabel(QString::fromLatin1(title), this))
{
    // A QDialog is a top-level window by default; this makes it a child inside its parent.
    setWindowFlags(Qt::Widget);
    SetEasyMove(false);
    SetBitmap(SkinBitmap(skin::kFlatGrey));
    SetDrawMode(kDrawStretched);
    QFont font = m_title->font();
    font.setPixelSize(22);
    font.setBold(true);
    m_title->setFont(font);
    auto* note = new QLabel(QStringLiteral("This page is not available in this version of PLENK Manager."), this);
    auto* layout = new QVBoxLayout(this);
    layout->addStretch();
    layout->addWidget(m_title, 0, Qt::AlignHCenter);
    layout->addWidget(note, 0, Qt::AlignHCenter);
    layout->addStretch();
    OnCtlColor(this);
    hide();
}

QString PlaceholderPage::Title() const { return m_title->text(); }

void PlaceholderPage::Tell(const std::string& text, int iconKind)
{
    // Passes the top-level window around the page, not the embedded page itself.
    ShowPlenkMessageBox(text, kButtonsOk, iconKind, window());
}

}  // namespace plenk
