#pragma once
#include "shell/widgets/CWaitPopup.h"

namespace plenk {

// The "Please wait" pop-up whose texts are chosen by a code.
class CWaitDlg final : public CWaitPopup {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 160;
    CWaitDlg();

    // Codes 2 to 5 pick a text; any other code keeps the current one.
    void SetWaitMessage(int code);
};

}  // namespace plenk
