/*
 * Declares a sub-menu that turns a click into a page request and inherits layout and sliding.
 */
#pragma once
#include "shell/app/CSubMenuDlg.h"

namespace plenk {

// The burn sub-menu.
class CSubMenuBurnDlg final : public CSubMenuDlg {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 301;
    explicit CSubMenuBurnDlg(QWidget* parent);

protected:
    void OnButton(int id) override;
};

}  // namespace plenk
