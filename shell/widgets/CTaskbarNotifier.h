#pragma once
#include <QTimer>
#include <QWidget>
#include <string>

class QLabel;

namespace plenk {

// A short notice that pops up at the corner of the screen above the tray and
// goes away by itself ("Logged In:", "Logged Off", completed downloads).
class CTaskbarNotifier final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kShowMs = 5000;

    explicit CTaskbarNotifier(QWidget* parent);

    void Show(const std::string& text, int showMs = kShowMs);
    QString Text() const;

private:
    QLabel* m_text;
    QTimer m_hideTimer;
};

}  // namespace plenk
