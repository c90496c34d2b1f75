#include "shell/app/CSubMenuBurnDlg.h"

#include "shell/app/CPlenkAgentDlg.h"

namespace plenk {

CSubMenuBurnDlg::CSubMenuBurnDlg(CPlenkAgentDlg* owner, QWidget* parent)
    : CSubMenuDlg(kTemplateId, 1291, {{1292, 330, 351, 0, false}, {1390, 426, 424, 425, true}}, owner, parent)
{
}

void CSubMenuBurnDlg::OnButton(int id)
{
    if (id == 1292) Owner()->ShowPage(kPageBurnAudioCd);
}

}  // namespace plenk
