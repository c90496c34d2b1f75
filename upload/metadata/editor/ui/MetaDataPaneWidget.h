#pragma once
#include "shell/widgets/CDialogSK.h"
#include "shell/widgets/PlenkBkgroundClr.h"
#include "upload/metadata/editor/PaneValues.h"

#include <vector>

class QLabel;

namespace plenk {

// A metadata pane as a child window: its controls are made from the pane
// rules' layout, and it only mirrors PaneValues into them and reads the
// user's input back. Masked fields are line edits with an input mask whose
// blank is a space, read through displayText(), so an empty "##:##" reads
// "  :  ". Enter and Escape are left to the editor; Tab moves between the
// pane's controls.
class MetaDataPaneWidget : public CDialogSK, public PlenkBkgroundClr {
    Q_OBJECT
public:
    MetaDataPaneWidget(int templateId, const std::vector<PaneFieldLayout>& layout, QWidget* parent);

    void Present(const PaneValues& values);
    void Collect(PaneValues& values) const;
    // Focus into field `index` with its whole text selected (-1: none).
    void FocusField(int index);

    // The control of field `index` / with control id `id` (labels included).
    QWidget* FieldControl(int index) const { return m_controls.at(index); }
    QWidget* Control(int id) const;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::vector<PaneFieldLayout> m_layout;
    std::vector<QWidget*> m_controls;
    std::vector<QLabel*> m_labels;  // nullptr where a field has none
};

// "##:##" as a Qt input mask with a space for blanks: "00:00; ".
QString QtInputMask(const std::string& mask);

}  // namespace plenk
