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
    int SetPos(int position);                         // returns the previous position
    QString text() const override { return m_text; }  // drawn as given, never as a format

private:
    QString m_text;
};

}  // namespace plenk
