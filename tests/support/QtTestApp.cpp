#include "tests/support/QtTestApp.h"

#include "shell/widgets/CPlenkCBitmapButton.h"
#include "shell/widgets/CPlenkMessageBoxDlg.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QTest>
#include <cstdlib>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {
// One application object for every test; windows render offscreen.
class QtApplicationEnvironment final : public ::testing::Environment {
public:
    void SetUp() override
    {
        // The web views' sandbox cannot run as root: the tests (never the
        // program) turn it off there.
        if (geteuid() == 0) setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        static int argc = 1;
        static char name[] = "plenk_qt_tests";
        static char* argv[] = {name, nullptr};
        m_app = new QApplication(argc, argv);
    }
    void TearDown() override
    {
        delete m_app;
        m_app = nullptr;
    }

private:
    QApplication* m_app = nullptr;
};

[[maybe_unused]] auto* const g_environment = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);
}  // namespace

bool ShowActive(QWidget* window)
{
    window->show();
    window->activateWindow();
    return QTest::qWaitForWindowActive(window);
}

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
        for (QLabel* label : box->findChildren<QLabel*>())
            if (label->isVisible() && !label->text().isEmpty()) m_texts.push_back(label->text().toStdString());
        plenk::CPlenkCBitmapButton* button = nullptr;
        if (m_answerYes)
            button = box->ButtonA()->isVisible() ? box->ButtonA() : box->ButtonC();
        else
            button = box->ButtonB()->isVisible() ? box->ButtonB() : box->ButtonC();
        button->click();
    }
}

QString ScreenshotPath(const QString& name)
{
    const QString folder = QStringLiteral(PLENK_BINARY_DIR "/screenshots");
    QDir().mkpath(folder);
    return folder + "/" + name;
}

void SaveScreenshot(QWidget& window, const QString& name)
{
    const QString path = ScreenshotPath(name);
    ASSERT_TRUE(window.grab().toImage().save(path)) << path.toStdString();
}
