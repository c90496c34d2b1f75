#pragma once
// "CDDB Results": the matches of a lookup; ends with the chosen row + 1, or 0.
#include "shell/widgets/CDialogSK.h"
#include "shell/widgets/PlenkBkgroundClr.h"
#include "tools/cd/CdLookupView.h"

namespace plenk {

class CIpListCtrl;

class CDlgCDDB final : public CDialogSK, public PlenkBkgroundClr {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 171;
    enum { kList = 1081, kCancel = 1082, kSelect = 1083 };
    static constexpr int kMaxRows = 100;

    CDlgCDDB(const std::vector<CddbMatchRow>& rows, QWidget* parent = nullptr);

    CIpListCtrl* List() const { return m_list; }
    void OnSelect();
    void OnDiscard();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    CIpListCtrl* m_list;
};

}  // namespace plenk
