#include "shell/app/CSubMenuUploadDlg.h"

#include "shell/app/CPlenkAgentDlg.h"

namespace plenk {

CSubMenuUploadDlg::CSubMenuUploadDlg(CPlenkAgentDlg* owner, QWidget* parent)
    : CSubMenuDlg(kTemplateId, 1289, {{1279, 328, 347, 358, false}, {1280, 329, 348, 359, false}}, owner, parent)
{
}

void CSubMenuUploadDlg::OnButton(int id)
{
    if (id == 1279) Owner()->ShowUploadPage(kPageCreateRelease);
    if (id == 1280) Owner()->ShowUploadPage(kPageUploadFile);
}

}  // namespace plenk
