#pragma once
#include <QObject>
#include <QTimer>
#include <string>
#include <vector>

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

// A home folder with the shipped settings file pointing at a local service.
void PrepareHome(const std::string& home, int servicePort);
