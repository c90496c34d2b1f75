#pragma once
#include <string>

#include "widgets/CWaitPopup.h"

namespace plenk {

// A "Please wait" pop-up with any text, shown by most windows while a long step runs.
class CDlgDownloadChild final : public CWaitPopup {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 266;
    CDlgDownloadChild();

    // Sets the text and redraws the pop-up at once.
    void SetMessageText(const std::string& text);
};

}  // namespace plenk
