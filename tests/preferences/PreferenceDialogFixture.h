#pragma once
#include "preferences/pages/CPreferenceDlg.h"
#include "preferences/pages/PreferencePage.h"
#include "shell/widgets/ControlId.h"
#include "tests/preferences/PreferenceTestHome.h"
#include "tests/support/QtTestApp.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <memory>

namespace plenk::test {

// The preferences dialog over a test home, driven by the test; message boxes
// are answered (YES/OK unless told otherwise) and their texts kept.
class PreferenceDialog : public PreferenceTestHome {
protected:
    // Never the desktop's keyring: without a session bus the passwords stay in the file.
    void SetUp() override
    {
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        PreferenceTestHome::SetUp();
    }
    // Opens the dialog (not modally, so the test drives it) on the settings file.
    std::unique_ptr<CPreferenceDlg> Open()
    {
        auto dialog = std::make_unique<CPreferenceDlg>();
        dialog->SetHomeFolder(home());
        dialog->show();
        return dialog;
    }
    template <typename T>
    static T* Control(CPreferenceDlg& dialog, int id)
    {
        return qobject_cast<T*>(FindControl(&dialog, id));
    }
    // Pages reuse control ids: a control of one page.
    template <typename T>
    static T* PageControl(CPreferenceDlg& dialog, int page, int id)
    {
        return qobject_cast<T*>(FindControl(dialog.Page(page), id));
    }
    static void Retype(QLineEdit* edit, const char* text)
    {
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, QString::fromLatin1(text));
    }
    static int Light(CPreferenceDlg& dialog) { return Control<QLabel>(dialog, 1075)->property("light").toInt(); }

    // Answers the next chooser, which must carry `title`: picks `path` (a
    // folder, or a file in its folder), or cancels when it is empty.
    // Polls until the chooser is open, however long a loaded machine takes.
    static void AnswerChooser(const char* title, const QString& path)
    {
        // Owned by the application too, so a poll whose last tick never came
        // (the test ended first) goes with it.
        auto* poll = new QTimer(qApp);
        // The chooser this call answers; once it is gone the poll ends.
        auto answered = std::make_shared<QPointer<QFileDialog>>();
        auto acted = std::make_shared<bool>(false);
        QObject::connect(poll, &QTimer::timeout, poll, [poll, answered, acted, title, path] {
            QFileDialog* chooser = *answered;
            if (!*acted) {
                for (QWidget* window : QApplication::topLevelWidgets())
                    if (auto* dialog = qobject_cast<QFileDialog*>(window); dialog && dialog->isVisible())
                        chooser = dialog;
                if (!chooser) return;
                EXPECT_EQ(chooser->windowTitle().toStdString(), title);
                *answered = chooser;
                *acted = true;
            }
            if (!chooser || !chooser->isVisible()) {
                poll->deleteLater();
                return;
            }
            if (path.isEmpty()) {
                chooser->reject();
                return;
            }
            // Again at the next tick while the chooser's folder is still loading.
            const QFileInfo picked(path);
            chooser->setDirectory(picked.isDir() ? path : picked.absolutePath());
            if (!picked.isDir())
                if (auto* name = chooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                    name->setText(picked.absoluteFilePath());
            static_cast<QDialog*>(chooser)->accept();
        });
        poll->start(20);
    }

    // The dialog as shown, into build/screenshots/<name>.png.
    static void Screenshot(CPreferenceDlg& dialog, const char* name)
    {
        const QString folder = QStringLiteral(PLENK_BINARY_DIR "/screenshots");
        QDir().mkpath(folder);
        const QString path = folder + "/" + QString::fromLatin1(name) + ".png";
        ASSERT_TRUE(dialog.grab().toImage().save(path));
        EXPECT_EQ(QImage(path).size(), dialog.size());
    }

    BoxAnswerer m_boxes{true};
};

}  // namespace plenk::test
