#pragma once
#include <QLabel>
#include <QTimer>
#include <QWidget>
#include <string>

namespace plenk {

// A small pop-up notice that rises at the bottom right of the screen, stays
// a while and goes by itself ("Logged In:", "Download Compete:").
class CTaskbarNotifier final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kShowMs = 3000;

    explicit CTaskbarNotifier(QWidget* parent = nullptr);

    // Insets of the text from the notice's edges, in pixels.
    void SetTextRect(int left, int top, int right, int bottom);
    void Show(const std::string& text, int showMs = kShowMs);
    QString Text() const { return m_text->text(); }

private:
    QLabel* m_text;
    QTimer m_hide;
};

}  // namespace plenk
