#pragma once
#include <QApplication>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <string>
#include <vector>

// What the sender driver does with the program's windows: only what a user
// could do (click, type, read what is shown), through Qt's test API.
namespace plenk::e2e {

// The first shown top-level window of type T (nullptr when none shows).
template <typename T>
T* ShownWindow()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<T*>(widget); window && window->isVisible()) return window;
    return nullptr;
}

// A left click on `control`, posted: a click that opens a modal window
// returns only when that window ends, and the driver must go on meanwhile.
void PostClick(QWidget* control);

// Saves a picture of `window` as <folder>/<name> (no folder: nothing saved).
bool SavePicture(QWidget* window, const std::string& folder, const std::string& name);

// Answers the program's message boxes as a user would (YES/OK) and keeps
// the text of each one.
class MessageBoxAnswerer final : public QObject {
public:
    MessageBoxAnswerer();
    const std::vector<std::string>& Texts() const { return m_texts; }

private:
    void Poll();
    QTimer m_timer;
    std::vector<std::string> m_texts;
};

// Fills the next file dialog that shows with `paths` (one folder) the way a
// user does: the folder typed and entered, then "name" "name" ... entered.
class FileDialogFiller final : public QObject {
public:
    FileDialogFiller();
    void Arm(const std::vector<std::string>& paths) { m_paths = paths; }
    bool Armed() const { return !m_paths.empty(); }

private:
    enum class Stage { WaitForDialog, TypeFolder, TypeNames };
    void Poll();
    QTimer m_timer;
    std::vector<std::string> m_paths;
    Stage m_stage = Stage::WaitForDialog;
    std::chrono::steady_clock::time_point m_since;
};

}  // namespace plenk::e2e
