#pragma once
#include "tests/support/HangGuard.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>

namespace plenk::test {

// The file chooser on screen, if one shows.
inline QFileDialog* ShownFileChooser()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* chooser = qobject_cast<QFileDialog*>(widget); chooser && chooser->isVisible()) return chooser;
    return nullptr;
}

// The chooser's own warning ("File not found.") on screen above it.
inline bool AChoosersOwnWarningShows()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget);
            box && box->isVisible() && qobject_cast<QFileDialog*>(box->parentWidget()))
            return true;
    return false;
}

// Types a name that does not exist into the shown chooser and presses
// Return, as a user would: the chooser opens its own warning. From a call of
// its own, which the warning's loop then runs inside. Whether a chooser showed.
inline bool TypeANameThatDoesNotExistSoon()
{
    const QPointer<QFileDialog> chooser = ShownFileChooser();
    if (!chooser) return false;
    QTimer::singleShot(0, chooser, [chooser] {
        auto* name = chooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (!name) return;
        name->setText(QStringLiteral("no-such-file-here.wav"));
        QTest::keyClick(name, Qt::Key_Return);
    });
    return true;
}

// The person an ending must not wait for: once the hang guard has passed,
// answers every box of the toolkit's on screen, so that a test whose ending
// waits for one ends and fails instead of hanging inside the box's loop
// (where no wait of the test can see its deadline).
class PersonAtTheHangGuard final {
public:
    PersonAtTheHangGuard()
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (auto* box = qobject_cast<QMessageBox*>(widget);
                    box && box->isVisible() && !box->buttons().empty()) {
                    m_came = true;
                    box->buttons().front()->click();
                }
        });
        m_timer.start(kHangGuardMs);
    }
    bool Came() const { return m_came; }

private:
    QTimer m_timer;
    bool m_came = false;
};

}  // namespace plenk::test
