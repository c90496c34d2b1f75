#pragma once
#include <QProgressBar>
#include <QString>

namespace plenk {

// A progress bar that draws a text of its own ("Failed", "45%") over itself.
class CTextProgressCtrl final : public QProgressBar {
    Q_OBJECT
public:
    explicit CTextProgressCtrl(QWidget* parent = nullptr);

    void SetText(const QString& text);
    // Returns the previous position; the bar shows the new one with the next paint.
    int SetPos(int position);
    QString text() const override { return m_text; }  // the whole text, never a format
    // What the bar draws: the text, cut at its end with "..." when wider than the bar.
    QString ShownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
};

}  // namespace plenk
