#pragma once
#include "shell/app/CSubMenuDlg.h"

namespace plenk {

// The upload sub-menu; no command of the program shows its page, the main menu's UPLOAD opens the upload window directly.
class CSubMenuUploadDlg final : public CSubMenuDlg {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 291;
    explicit CSubMenuUploadDlg(QWidget* parent);

protected:
    void OnButton(int id) override;
};

}  // namespace plenk
