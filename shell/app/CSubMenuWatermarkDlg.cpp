/*
 * Supplies four picture buttons to the shared sub-menu and maps three of them to page requests.
 */
#include "shell/app/CSubMenuWatermarkDlg.h"

namespace plenk {

CSubMenuWatermarkDlg::CSubMenuWatermarkDlg(QWidget* parent)
    : CSubMenuDlg(kTemplateId, 1290,
                  {{1243, 331, 349, 0, false},
                   {1244, 332, 350, 357, false},
                   {1424, 443, 444, 445, false},
                   {1490, 496, 497, 498, true}},
                  parent)
{
}

// 1490 has no branch because its row sets staysDisabled; an unmatched id emits nothing.
void CSubMenuWatermarkDlg::OnButton(int id)
{
    if (id == 1243) emit PageRequested(kPageWatermarkScanner);
    if (id == 1244) emit PageRequested(kPageBurnWatermarkCd);
    if (id == 1424) emit PageRequested(kPageTranscoder);
}

}  // namespace plenk
