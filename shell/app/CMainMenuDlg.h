#pragma once
#include "shell/widgets/CDialogSK.h"
#include "shell/widgets/PlenkBkgroundClr.h"

namespace plenk {

class CPlenkAgentDlg;
class CPlenkCBitmapButton;

// The column of four picture buttons at the main window's left edge:
// DOWNLOAD, UPLOAD, TOOLS and BURN.
class CMainMenuDlg final : public CDialogSK, public PlenkBkgroundClr {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 277;
    static constexpr int kButtonIds[4] = {1192, 1193, 1194, 1195};

    CMainMenuDlg(CPlenkAgentDlg* owner, QWidget* parent);

    void DisableAllButtons();
    void EnableAllButtons();
    CPlenkCBitmapButton* Button(int index) const { return m_buttons[index]; }

private:
    CPlenkAgentDlg* m_owner;
    CPlenkCBitmapButton* m_buttons[4];
};

}  // namespace plenk
