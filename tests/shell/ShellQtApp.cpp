/*
 * Helps tests run the program's windows without a person. A 20 ms timer looks for visible message
 * boxes, which also works while a box is modal, since its event loop still runs timers.
 * PrepareHome runs the plenk-settings program on a home folder.
 */
#include "tests/shell/ShellQtApp.h"

#include "shell/widgets/CPlenkCBitmapButton.h"
#include "shell/widgets/CPlenkMessageBoxDlg.h"
#include "tests/support/TempDir.h"

#include <QApplication>
#include <QLabel>

BoxAnswerer::BoxAnswerer(bool answerYes) : m_answerYes(answerYes)
{
    connect(&m_timer, &QTimer::timeout, this, &BoxAnswerer::Poll);
    m_timer.start(20);
}

void BoxAnswerer::Poll()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<plenk::CPlenkMessageBoxDlg*>(widget);
        if (!box || !box->isVisible()) continue;
        // Read before the click, which may close the box.
        for (QLabel* label : box->findChildren<QLabel*>())
            if (label->isVisible() && !label->text().isEmpty()) m_texts.push_back(label->text().toStdString());
        plenk::CPlenkCBitmapButton* button = nullptr;
        // A box without a visible A or B button gets C.
        if (m_answerYes)
            button = box->ButtonA()->isVisible() ? box->ButtonA() : box->ButtonC();
        else
            button = box->ButtonB()->isVisible() ? box->ButtonB() : box->ButtonC();
        button->click();
    }
}

void PrepareHome(const std::string& home, int servicePort)
{
    plenk::test::RunCommand("'" PLENK_BINARY_DIR "/bin/plenk-settings' --home '" + home +
                            "' --service 127.0.0.1:" + std::to_string(servicePort));
}
