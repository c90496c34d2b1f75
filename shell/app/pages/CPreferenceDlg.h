/*
 * Offers the preferences as a modal dialog that takes a folder from its caller and hands back a
 * result code.
 */
#pragma once
#include "shell/widgets/CDialogSK.h"
#include "shell/widgets/PlenkBkgroundClr.h"

#include <string>

namespace plenk {

// The preferences dialog, run modally by the main window.
class CPreferenceDlg final : public CDialogSK, public PlenkBkgroundClr {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 216;
    explicit CPreferenceDlg(QWidget* parent = nullptr);

    void SetHomeFolder(const std::string& folder) { m_homeFolder = folder; }
    // Blocks in a nested event loop until the dialog ends; a rejected dialog returns 0.
    int DoModal() { return exec(); }
    bool ConnectionChanged() const { return m_connectionChanged; }

private:
    std::string m_homeFolder;
    bool m_connectionChanged = false;
};

}  // namespace plenk
