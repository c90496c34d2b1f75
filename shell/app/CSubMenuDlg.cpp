/*
 * Builds a sub-menu page from a table of buttons and shifts its controls sideways with the main
 * menu column. The constructor makes one button per table row and routes its click, with the row's
 * id, to the subclass's OnButton. Slide and Button work on the list filled there.
 */
#include "shell/app/CSubMenuDlg.h"

#include "shell/app/AppArtwork.h"
#include "shell/widgets/CPlenkCBitmapButton.h"
#include "shell/widgets/ControlId.h"
#include "shell/widgets/DialogUnits.h"
#include "shell/widgets/SkinImages.h"

#include <QLabel>

namespace plenk {

namespace {
// Placeholders of the sub-menu template: 237 x 61 units each, stacked.
QRect ButtonPlace(int index) { return DialogUnits::ToPixels(7, 2 + index * 62, 237, 61); }
}  // namespace

CSubMenuDlg::CSubMenuDlg(int templateId, int logoId, const std::vector<SubMenuButton>& buttons, QWidget* parent)
    : CDialogSK(templateId, parent), m_logo(new QLabel(this))
{
    setWindowFlags(Qt::Widget);
    resize(DialogUnits::ToPixels(502, 251));
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        const SubMenuButton& b = buttons[i];
        auto* button = new CPlenkCBitmapButton(this);
        SetControlId(button, b.id);
        LoadAppBitmaps(button, b.normal, b.focused, b.focused, b.disabled);
        button->setGeometry(ButtonPlace(static_cast<int>(i)));
        button->setEnabled(!b.staysDisabled);
        // The id is captured by value because the table that b refers to need not outlive the
        // constructor, while clicks come later.
        connect(button, &QAbstractButton::clicked, this, [this, id = b.id] { OnButton(id); });
        m_buttons.push_back(button);
    }
    SetControlId(m_logo, logoId);
    m_logo->setPixmap(AppBitmap(342));
    m_logo->setGeometry(DialogUnits::ToPixels(300, 40, 80, 140));
    SetEasyMove(false);
    SetBitmap(SkinBitmap(skin::kMenuGrey));
    SetDrawMode(kDrawStretched);
    hide();
}

void CSubMenuDlg::Slide(bool collapse)
{
    // The moves are relative, so repeating a state must do nothing; a second collapse would push
    // the controls another 125 pixels left.
    if (collapse == m_slid) return;
    const int dx = collapse ? -kSlidePixels : kSlidePixels;
    for (QWidget* control : m_buttons) control->move(control->pos() + QPoint(dx, 0));
    m_logo->move(m_logo->pos() + QPoint(dx, 0));
    m_slid = collapse;
}

CPlenkCBitmapButton* CSubMenuDlg::Button(int id) const
{
    // A linear search over the table's buttons; an id outside the table gives null.
    for (CPlenkCBitmapButton* button : m_buttons)
        if (ControlId(button) == id) return button;
    return nullptr;
}

}  // namespace plenk
