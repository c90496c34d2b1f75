#pragma once
#include "shell/widgets/CDialogSK.h"
#include "shell/widgets/PlenkBkgroundClr.h"

#include <functional>

namespace plenk {

struct AgentSettings;
class CPlenkCBitmapButton;
class CSubMenuDlg;

// The column of four picture buttons at the main window's left edge:
// DOWNLOAD, UPLOAD, TOOLS and BURN. A click signals the button's index.
class CMainMenuDlg final : public CDialogSK, public PlenkBkgroundClr {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 277;
    static constexpr int kButtonIds[4] = {1192, 1193, 1194, 1195};

    explicit CMainMenuDlg(QWidget* parent);

    void DisableAllButtons();
    // Slides the menu out (shown) or in at the main window's left edge.
    void Slide(bool shown);
    // The session's permissions switch these buttons and those of the
    // sub-menus that `subMenu` finds by page code.
    void ApplyPermissions(const AgentSettings& settings, const std::function<CSubMenuDlg*(int page)>& subMenu);
    CPlenkCBitmapButton* Button(int index) const { return m_buttons[index]; }

signals:
    void ButtonClicked(int index);

private:
    CPlenkCBitmapButton* m_buttons[4];
    QRect m_area{26, 26, 125, 408};  // the main window's placeholder 1173, slid out
};

}  // namespace plenk
