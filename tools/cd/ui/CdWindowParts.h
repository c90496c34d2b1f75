#pragma once
// What the three CD windows share: message boxes for the drive client, and
// buttons whose caption is drawn on their bitmaps.
#include "tools/optical/DriveMessages.h"

class QDialog;
class QKeyEvent;
class QWidget;

namespace plenk {

class CPlenkCBitmapButton;

// The client's boxes as the program's message boxes: true for OK or YES.
// Asked from a worker, the box opens on the window thread; the window thread
// must not wait for that worker meanwhile.
class PlenkDriveMessages final : public DriveMessages {
public:
    bool Show(const std::string& text, int buttonSet, int iconKind) override;
};

// A captioned button placed at dialog units over the window.
CPlenkCBitmapButton* MakeCaptionButton(QWidget* parent, int id, const char* caption, int x, int y, int width,
                                       int height);

// Enter and Escape end a choice window without a choice (0); true when the
// key was one of them.
bool EndWithoutChoiceOnKey(QDialog* window, QKeyEvent* event);

}  // namespace plenk
