/*
 * Offers two enabled picture buttons and answers a click by emitting PageRequested with that
 * button's page code.
 */
#include "shell/app/CSubMenuUploadDlg.h"

namespace plenk {

CSubMenuUploadDlg::CSubMenuUploadDlg(QWidget* parent)
    : CSubMenuDlg(kTemplateId, 1289, {{1279, 328, 347, 358, false}, {1280, 329, 348, 359, false}}, parent)
{
}

void CSubMenuUploadDlg::OnButton(int id)
{
    if (id == 1279) emit PageRequested(kPageCreateRelease);
    if (id == 1280) emit PageRequested(kPageUploadFile);
}

}  // namespace plenk
