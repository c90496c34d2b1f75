#include "pages/CDlgBurn.h"

#include "widgets/CPlenkMessageBoxDlg.h"

namespace plenk {

void CDlgBurn::StartBurn() {
    Tell("No audio tracks added to burn session!", kIconInformation);
}

}  // namespace plenk
