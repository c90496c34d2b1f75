/*
 * Acts on the program's windows from inside its event loop, with clicks and keys sent through
 * QTest. Single clicks are posted, while two polling objects look through the shown top-level
 * windows on timers and react to what they find. The message box poller works from its
 * construction on. The file dialog poller idles until it is given paths, then moves through its
 * stages one tick at a time and drops the paths once the dialog has closed.
 */
#include "tests/e2e/sender/WindowHelpers.h"

#include "shell/widgets/CPlenkCBitmapButton.h"
#include "shell/widgets/CPlenkMessageBoxDlg.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <chrono>
#include <cstdio>

namespace plenk::e2e {

void PostClick(QWidget* control)
{
    // The control is also the timer's context, so the click is dropped if the control is destroyed
    // first. Whether it is enabled is asked when the click is due, not when it is posted.
    QTimer::singleShot(0, control, [target = QPointer<QWidget>(control)] {
        if (target && target->isEnabled()) QTest::mouseClick(target, Qt::LeftButton);
    });
}

bool SavePicture(QWidget* window, const std::string& folder, const std::string& name)
{
    if (folder.empty() || !window) return false;
    QDir().mkpath(QString::fromStdString(folder));
    return window->grab().toImage().save(QString::fromStdString(folder + "/" + name));
}

MessageBoxAnswerer::MessageBoxAnswerer()
{
    connect(&m_timer, &QTimer::timeout, this, &MessageBoxAnswerer::Poll);
    m_timer.start(50);
}

void MessageBoxAnswerer::Poll()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<CPlenkMessageBoxDlg*>(widget);
        if (!box || !box->isVisible()) continue;
        std::string text;
        for (QLabel* label : box->findChildren<QLabel*>())
            if (label->isVisible() && !label->text().isEmpty()) text += label->text().toStdString();
        // Kept and printed before the click, since the click can close the box and hide the button
        // asked about here.
        m_texts.push_back(text);
        std::printf("  message: \"%s\" (answered %s)\n", text.c_str(), box->ButtonA()->isVisible() ? "yes" : "ok");
        std::fflush(stdout);
        QTest::mouseClick(box->ButtonA()->isVisible() ? box->ButtonA() : box->ButtonC(), Qt::LeftButton);
    }
}

FileDialogFiller::FileDialogFiller()
{
    connect(&m_timer, &QTimer::timeout, this, &FileDialogFiller::Poll);
    m_timer.start(100);
}

void FileDialogFiller::Poll()
{
    if (m_paths.empty()) return;
    auto* dialog = ShownWindow<QFileDialog>();
    if (!dialog) {
        // No dialog shows, so the next one starts again with its folder.
        m_stage = Stage::WaitForDialog;
        return;
    }
    auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (!edit) return;
    const auto now = std::chrono::steady_clock::now();
    // Each stage gets 700 ms to take effect. The first sighting of a dialog types nothing and only
    // starts this wait.
    if (m_stage != Stage::WaitForDialog && now - m_since < std::chrono::milliseconds(700)) return;
    switch (m_stage) {
        case Stage::WaitForDialog:
            m_stage = Stage::TypeFolder;
            break;
        case Stage::TypeFolder:
            // The folder first (typed and entered, as a user goes there) ...
            edit->clear();
            QTest::keyClicks(edit, QFileInfo(QString::fromStdString(m_paths.front())).absolutePath());
            QTest::keyClick(edit, Qt::Key_Return);
            m_stage = Stage::TypeNames;
            break;
        case Stage::TypeNames: {
            // ... then the names; a dialog still open a while later (the folder
            // was not shown yet) gets both again.
            QString names;
            for (const std::string& path : m_paths)
                names += QStringLiteral("\"%1\" ").arg(QFileInfo(QString::fromStdString(path)).fileName());
            edit->clear();
            QTest::keyClicks(edit, names.trimmed());
            QTest::keyClick(edit, Qt::Key_Return);
            m_stage = Stage::TypeFolder;
            break;
        }
    }
    m_since = now;
    // A closed dialog disarms the filler; one still open keeps the paths for another round.
    if (!dialog->isVisible()) m_paths.clear();
}

}  // namespace plenk::e2e
