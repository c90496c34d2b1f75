#include "pages/CDlgTranscoder.h"

#include "widgets/CPlenkMessageBoxDlg.h"

namespace plenk {

void CDlgTranscoder::OnStartTranscode() {
    Tell("Please select a transcode preset and format to continue.", kIconInformation);
}

}  // namespace plenk
