#pragma once
#include "shell/widgets/CDialogSK.h"
#include "shell/widgets/PlenkBkgroundClr.h"

#include <string>

class QLabel;

namespace plenk {

// A one-line bordered pop-up; its owner shows it and sets its text.
class CToolTipDlg final : public CDialogSK, public PlenkBkgroundClr {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 494;
    static constexpr int kTextControl = 1515;
    CToolTipDlg();

    void SetTipText(const std::string& text);

protected:
    void OnInitDialog() override;

private:
    QLabel* m_text;
};

}  // namespace plenk
