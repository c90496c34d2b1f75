#pragma once
#include <string>

#include "widgets/CWaitPopup.h"

namespace plenk {

// A "Please wait" pop-up with any text, shown while files are added for upload.
class CDlgImportFile final : public CWaitPopup {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 410;
    CDlgImportFile();

    // Sets the text and redraws the pop-up at once.
    void SetMessageText(const std::string& text);
};

}  // namespace plenk
