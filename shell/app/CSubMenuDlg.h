#pragma once
#include "shell/widgets/CDialogSK.h"
#include "shell/widgets/PlenkBkgroundClr.h"

#include <vector>

class QLabel;

namespace plenk {

class CPlenkAgentDlg;
class CPlenkCBitmapButton;

// One wide picture button of a sub-menu, as its table lists it.
struct SubMenuButton {
    int id;
    int normal;
    int focused;
    int disabled;
    bool staysDisabled;
};

// What the four sub-menus share: a column of wide picture buttons on their
// placeholders, the product logo beside them, and the slide by 125 pixels
// when the main menu column opens or closes.
class CSubMenuDlg : public CDialogSK, public PlenkBkgroundClr {
    Q_OBJECT
public:
    static constexpr int kSlidePixels = 125;

    CSubMenuDlg(int templateId, int logoId, const std::vector<SubMenuButton>& buttons, CPlenkAgentDlg* owner,
                QWidget* parent);

    // collapse: the menu column closed, so the controls move left (once).
    void Slide(bool collapse);
    bool IsSlid() const { return m_slid; }

    CPlenkCBitmapButton* Button(int id) const;
    QLabel* Logo() const { return m_logo; }
    CPlenkAgentDlg* Owner() const { return m_owner; }

protected:
    // A button of the table was clicked.
    virtual void OnButton(int id) = 0;

private:
    CPlenkAgentDlg* m_owner;
    std::vector<CPlenkCBitmapButton*> m_buttons;
    QLabel* m_logo;
    bool m_slid = false;
};

}  // namespace plenk
