#include "shell/app/pages/CDlgBurn.h"

#include "shell/widgets/CPlenkMessageBoxDlg.h"

namespace plenk {

void CDlgBurn::StartBurn() { Tell("No audio tracks added to burn session!", kIconInformation); }

}  // namespace plenk
