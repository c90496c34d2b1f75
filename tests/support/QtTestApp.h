#pragma once
#include <QObject>
#include <QTimer>
#include <QWidget>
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
