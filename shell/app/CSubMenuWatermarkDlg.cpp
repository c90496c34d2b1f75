#include "shell/app/CSubMenuWatermarkDlg.h"

#include "shell/app/CPlenkAgentDlg.h"

namespace plenk {

CSubMenuWatermarkDlg::CSubMenuWatermarkDlg(CPlenkAgentDlg* owner, QWidget* parent)
    : CSubMenuDlg(kTemplateId, 1290,
                  {{1243, 331, 349, 0, false},
                   {1244, 332, 350, 357, false},
                   {1424, 443, 444, 445, false},
                   {1490, 496, 497, 498, true}},
                  owner, parent)
{
}

void CSubMenuWatermarkDlg::OnButton(int id)
{
    if (id == 1243) Owner()->ShowPage(kPageWatermarkScanner);
    if (id == 1244) Owner()->ShowPage(kPageBurnWatermarkCd);
    if (id == 1424) Owner()->ShowPage(kPageTranscoder);
}

}  // namespace plenk
