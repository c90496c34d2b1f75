#pragma once
#include "shell/app/AgentPage.h"
#include "shell/widgets/MainWindowPage.h"
#include "shell/widgets/CDialogSK.h"
#include "shell/widgets/PlenkBkgroundClr.h"

#include <vector>

class QLabel;

namespace plenk {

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
// when the main menu column opens or closes. A button that opens a page
// signals its code; the main window shows it.
class CSubMenuDlg : public CDialogSK, public PlenkBkgroundClr, public MainWindowPage {
    Q_OBJECT
public:
    static constexpr int kSlidePixels = 125;

    CSubMenuDlg(int templateId, int logoId, const std::vector<SubMenuButton>& buttons, QWidget* parent);

    // collapse: the menu column closed, so the controls move left (once).
    void Slide(bool collapse);
    bool IsSlid() const { return m_slid; }
    void OnMenuSlide(bool menuShown) override { Slide(!menuShown); }

    CPlenkCBitmapButton* Button(int id) const;
    QLabel* Logo() const { return m_logo; }

signals:
    void PageRequested(int code);

protected:
    // A button of the table was clicked.
    virtual void OnButton(int id) = 0;

private:
    std::vector<CPlenkCBitmapButton*> m_buttons;
    QLabel* m_logo;
    bool m_slid = false;
};

}  // namespace plenk
