/*
 * Declares a sub-menu whose clicks become page requests, with button building and sliding left to
 * CSubMenuDlg.
 */
#pragma once
#include "shell/app/CSubMenuDlg.h"

namespace plenk {

// The tools (watermark) sub-menu.
class CSubMenuWatermarkDlg final : public CSubMenuDlg {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 300;
    explicit CSubMenuWatermarkDlg(QWidget* parent);

protected:
    void OnButton(int id) override;
};

}  // namespace plenk
