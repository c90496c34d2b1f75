#pragma once
#include "shell/widgets/CWaitPopup.h"

namespace plenk {

// A "Please wait" pop-up with any text, shown while files are added for upload.
class CDlgImportFile final : public CWaitPopup {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 410;
    CDlgImportFile() : CWaitPopup(kTemplateId, 299, 76, 1351, 1352) {}

    using CWaitPopup::SetMessageText;
};

}  // namespace plenk
