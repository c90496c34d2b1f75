#pragma once
#include "shell/widgets/CDialogSK.h"
#include "shell/widgets/PlenkBkgroundClr.h"

#include <QString>
#include <string>

class QLabel;

namespace plenk {

// What the three please-wait pop-ups share: a small captioned window, centred,
// draggable, with the information icon and one line of text beside it.
class CWaitPopup : public CDialogSK, public PlenkBkgroundClr {
    Q_OBJECT
public:
    // Makes the window (hidden until shown), without a parent.
    bool Create();
    QString MessageText() const;

protected:
    CWaitPopup(int templateId, int widthUnits, int heightUnits, int iconLabelId, int textLabelId);

    void OnInitDialog() override;
    void SetLabelText(const QString& text);
    // Moves the text to a dialog-unit rectangle (pop-ups with more controls).
    void PlaceText(int x, int y, int width, int height);
    // Sets the text and redraws the whole pop-up at once, so the text shows
    // while the caller's thread is busy with the long step.
    void SetMessageText(const std::string& text);

private:
    QLabel* m_icon;
    QLabel* m_text;
};

}  // namespace plenk
