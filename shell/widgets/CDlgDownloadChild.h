#pragma once
#include "shell/widgets/CWaitPopup.h"

namespace plenk {

// A "Please wait" pop-up with any text, shown by most windows while a long step runs.
class CDlgDownloadChild final : public CWaitPopup {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 266;
    CDlgDownloadChild() : CWaitPopup(kTemplateId, 299, 68, 1152, 1153) {}

    using CWaitPopup::SetMessageText;
};

}  // namespace plenk
