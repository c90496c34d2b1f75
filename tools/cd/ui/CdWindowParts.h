#pragma once
// What the CD windows share: message boxes for the drive client, buttons
// whose caption is drawn on their bitmaps, and the tray icon of a drive run.
#include "shell/widgets/GuiThreadCalls.h"
#include "tools/optical/DriveMessages.h"

#include <string>

class QDialog;
class QKeyEvent;
class QWidget;

namespace plenk {

class CPlenkCBitmapButton;
class CSystemTray;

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

// A drive run's tray state on the main window's tray icon, lent to its
// window (null: nothing to show): the icon animates while the run says so,
// `restore` ends the animation, and the run's tooltip shows. `shown` keeps
// whether the icon animates now.
void FollowRunTray(CSystemTray* tray, bool& shown, bool animating, const std::string& tooltip,
                   void (*restore)(CSystemTray&));

}  // namespace plenk
