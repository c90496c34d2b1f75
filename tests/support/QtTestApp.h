#pragma once
#include <QObject>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The Qt side of the tests: QtTestApp.cpp makes the one application object of
// a test run (windows render offscreen); list it among a test's sources.

// The path of the picture `name` in the build's screenshots folder, which is
// made when missing.
QString ScreenshotPath(const QString& name);

// Saves a picture of `window` as `name` there; a failed save fails the test.
void SaveScreenshot(QWidget& window, const QString& name);

// Shows a window and waits until it is active, so focus moves for real.
bool ShowActive(QWidget* window);

// Runs `action` once, right after `window` is shown: from its Show event,
// queued so that the showing (and a modal loop being entered) ends first.
// A test acts on a window when it is there, however busy the machine, never
// after a guessed delay.
void WhenShown(QWidget& window, std::function<void()> action);

// Runs `action` once on the first window of type T that is shown while the
// returned watcher lives.
[[nodiscard]] std::unique_ptr<QObject> WhenWindowShown(std::function<bool(QWidget&)> matches,
                                                       std::function<void(QWidget&)> action);
template <class T>
[[nodiscard]] std::unique_ptr<QObject> WhenWindowShown(std::function<void(T&)> action)
{
    return WhenWindowShown([](QWidget& widget) { return qobject_cast<T*>(&widget) != nullptr; },
                           [action = std::move(action)](QWidget& widget) { action(*qobject_cast<T*>(&widget)); });
}

namespace plenk {
class CPlenkMessageBoxDlg;
}

// The text a message box shows, each visible label's in turn.
std::vector<std::string> BoxTexts(plenk::CPlenkMessageBoxDlg& box);
// Clicks the box's YES/OK, or its NO (OK where it has only that).
void AnswerBox(plenk::CPlenkMessageBoxDlg& box, bool yes);

// Answers the program's message boxes as a user would (YES/OK or NO) and
// keeps the text of each one, so modal questions run for real in tests.
class BoxAnswerer final : public QObject {
public:
    explicit BoxAnswerer(bool answerYes = true);
    void SetAnswer(bool answerYes) { m_answerYes = answerYes; }
    const std::vector<std::string>& Texts() const { return m_texts; }
    void Clear() { m_texts.clear(); }

private:
    void Poll();
    QTimer m_timer;
    bool m_answerYes;
    std::vector<std::string> m_texts;
};
