/*
 * Fills the shared sub-menu with two picture buttons; 1292 requests a page, while 1390 stays
 * disabled.
 */
#include "shell/app/CSubMenuBurnDlg.h"

namespace plenk {

CSubMenuBurnDlg::CSubMenuBurnDlg(QWidget* parent)
    : CSubMenuDlg(kTemplateId, 1291, {{1292, 330, 351, 0, false}, {1390, 426, 424, 425, true}}, parent)
{
}

void CSubMenuBurnDlg::OnButton(int id)
{
    if (id == 1292) emit PageRequested(kPageBurnAudioCd);
}

}  // namespace plenk
