/*
 * Turns a code into one of four fixed waiting texts, shown in the pop-up that CWaitPopup lays out.
 */
#include "shell/widgets/CWaitDlg.h"

namespace plenk {

// After the template come the size in dialog units and the control ids of icon and text.
CWaitDlg::CWaitDlg() : CWaitPopup(kTemplateId, 299, 70, 1100, 1129) {}

void CWaitDlg::SetWaitMessage(int code)
{
    switch (code) {
        case 2:
            SetLabelText(QStringLiteral("Please wait, Logging Off... "));
            break;
        case 3:
            SetLabelText(QStringLiteral("Please Wait, Acquiring CD Information..."));
            break;
        case 4:
            SetLabelText(QStringLiteral("Please Wait, Adding your video..."));
            break;
        case 5:
            SetLabelText(QStringLiteral("Please wait, loading playllist..."));
            break;
        default:
            break;
    }
}

}  // namespace plenk
