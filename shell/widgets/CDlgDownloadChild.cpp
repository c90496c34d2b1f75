/*
 * Replaces the wait pop-up's text first and then asks for a redraw.
 */
#include "widgets/CDlgDownloadChild.h"

namespace plenk {

CDlgDownloadChild::CDlgDownloadChild() : CWaitPopup(kTemplateId, 299, 68, 1152, 1153) {}

void CDlgDownloadChild::SetMessageText(const std::string& text) {
    SetLabelText(QString::fromStdString(text));
    RedrawNow();
}

}  // namespace plenk
