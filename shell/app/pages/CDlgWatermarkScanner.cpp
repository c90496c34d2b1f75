/*
 * Ignores the action while a scan runs; otherwise an empty list brings up a message.
 */
#include "shell/app/pages/CDlgWatermarkScanner.h"

#include "shell/widgets/CPlenkMessageBoxDlg.h"

namespace plenk {

void CDlgWatermarkScanner::OnPageAction()
{
    if (m_scanRunning) return;
    if (m_fileCount == 0) Tell("No audio tracks added to scanner list.", kIconInformation);
}

}  // namespace plenk
