/*
 * Answers the page action with a message, and raises the progress window of each job marked as
 * running.
 */
#include "shell/app/pages/CDlgBurn.h"

#include "shell/widgets/CPlenkMessageBoxDlg.h"

namespace plenk {

void CDlgBurn::OnPageAction() { Tell("No audio tracks added to burn session!", kIconInformation); }

void CDlgBurn::BringJobToFront()
{
    if (m_burnRunning) BringToFront(m_burnProgressWindow);
    if (m_secondJobRunning) BringToFront(m_secondProgressWindow);
}

}  // namespace plenk
