/*
 * Puts new text in the import pop-up's label, then requests its redraw.
 */
#include "widgets/CDlgImportFile.h"

namespace plenk {

CDlgImportFile::CDlgImportFile() : CWaitPopup(kTemplateId, 299, 76, 1351, 1352) {}

void CDlgImportFile::SetMessageText(const std::string& text) {
    SetLabelText(QString::fromStdString(text));
    RedrawNow();
}

}  // namespace plenk
