/*
 * Answers the page action with a message asking for a preset and a format.
 */
#include "shell/app/pages/CDlgTranscoder.h"

#include "shell/widgets/CPlenkMessageBoxDlg.h"

namespace plenk {

void CDlgTranscoder::OnPageAction()
{
    Tell("Please select a transcode preset and format to continue.", kIconInformation);
}

}  // namespace plenk
