#pragma once
// What the three CD windows share: message boxes for the drive client, and
// buttons whose caption is drawn on their bitmaps.
#include "shell/widgets/GuiThreadCalls.h"
#include "tools/optical/DriveMessages.h"

class QDialog;
class QKeyEvent;
class QWidget;

namespace plenk {

class CPlenkCBitmapButton;

// The client's boxes as the program's message boxes: true for OK or YES.
// Asked from a worker, the box opens on the window's thread and the worker
// waits for the answer; once closed, a worker's question is answered "no" at
// once, so that the window can wait for its worker.
class PlenkDriveMessages final : public DriveMessages {
public:
    explicit PlenkDriveMessages(QObject& window) : m_calls(window) {}
    bool Show(const std::string& text, int buttonSet, int iconKind) override;
    void Close() { m_calls.Close(); }

private:
    GuiThreadCalls m_calls;
};

// A captioned button placed at dialog units over the window.
CPlenkCBitmapButton* MakeCaptionButton(QWidget* parent, int id, const char* caption, int x, int y, int width,
                                       int height);

// Enter and Escape end a choice window without a choice (0); true when the
// key was one of them.
bool EndWithoutChoiceOnKey(QDialog* window, QKeyEvent* event);

}  // namespace plenk
