#include "ShellQtApp.h"

#include <QApplication>
#include <QLabel>
#include <gtest/gtest.h>

#include "TempDir.h"
#include "widgets/CPlenkCBitmapButton.h"
#include "widgets/CPlenkMessageBoxDlg.h"

namespace {
class QtApplicationEnvironment final : public ::testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "shell_window_tests";
        static char* argv[] = {name, nullptr};
        m_app = new QApplication(argc, argv);
        QApplication::setQuitOnLastWindowClosed(false);
    }
    void TearDown() override {
        delete m_app;
        m_app = nullptr;
    }

private:
    QApplication* m_app = nullptr;
};

[[maybe_unused]] auto* const g_environment = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);
}  // namespace

BoxAnswerer::BoxAnswerer(bool answerYes) : m_answerYes(answerYes) {
    connect(&m_timer, &QTimer::timeout, this, &BoxAnswerer::Poll);
    m_timer.start(20);
}

void BoxAnswerer::Poll() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<plenk::CPlenkMessageBoxDlg*>(widget);
        if (!box || !box->isVisible()) continue;
        for (QLabel* label : box->findChildren<QLabel*>())
            if (label->isVisible() && !label->text().isEmpty()) m_texts.push_back(label->text().toStdString());
        plenk::CPlenkCBitmapButton* button = nullptr;
        if (m_answerYes) button = box->ButtonA()->isVisible() ? box->ButtonA() : box->ButtonC();
        else button = box->ButtonB()->isVisible() ? box->ButtonB() : box->ButtonC();
        button->click();
    }
}

void PrepareHome(const std::string& home, int servicePort) {
    plenk::test::RunCommand("'" PLENK_BINARY_DIR "/bin/plenk-settings' --home '" + home + "' --service 127.0.0.1:" +
                            std::to_string(servicePort));
}
