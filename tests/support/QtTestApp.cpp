/*
 * Sets up one QApplication around the whole test run and lets tests act on windows as they appear.
 * WhenShown and WhenWindowShown put an event filter in place that queues the test's action after a
 * Show event, while BoxAnswerer polls from a timer for visible message boxes, keeps their texts
 * and clicks an answer. Both need a running event loop, which a modal box brings with it.
 */
#include "tests/support/QtTestApp.h"

#include "shell/widgets/CPlenkCBitmapButton.h"
#include "shell/widgets/CPlenkMessageBoxDlg.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPointer>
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
        // Qt wants this attribute set before the application object is made.
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        // QApplication keeps referring to argc and argv, so they are static and outlive it.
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

// Registered during static initialization, so SetUp runs before the first test; googletest owns
// the environment and deletes it.
[[maybe_unused]] auto* const g_environment = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);
}  // namespace

namespace {

// Watches Show events (of one window, or of the whole application) for the
// first window that matches, then runs the action once from the event loop.
class ShowWatcher final : public QObject {
public:
    ShowWatcher(std::function<bool(QWidget&)> matches, std::function<void(QWidget&)> action, QObject* parent)
        : QObject(parent), m_matches(std::move(matches)), m_action(std::move(action))
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Returning false here and below lets the event go on to its receiver: the watcher looks
        // on and swallows nothing.
        if (event->type() != QEvent::Show || m_seen || !watched->isWidgetType()) return false;
        auto* widget = static_cast<QWidget*>(watched);
        if (!widget->isWindow() || !m_matches(*widget)) return false;
        // Set before the action is queued, so a second Show before it runs cannot queue it again.
        m_seen = true;
        // With `this` as context the call is dropped if the watcher is gone first, and the
        // QPointer turns null if the window is.
        QMetaObject::invokeMethod(
            this,
            [this, shown = QPointer<QWidget>(widget)] {
                if (shown) m_action(*shown);
            },
            Qt::QueuedConnection);
        return false;
    }

private:
    std::function<bool(QWidget&)> m_matches;
    std::function<void(QWidget&)> m_action;
    bool m_seen = false;
};

}  // namespace

void WhenShown(QWidget& window, std::function<void()> action)
{
    // The window is the watcher's parent and deletes it, so the captured reference does not
    // outlast the window.
    auto* watcher = new ShowWatcher([&window](QWidget& shown) { return &shown == &window; },
                                    [action = std::move(action)](QWidget&) { action(); }, &window);
    window.installEventFilter(watcher);
}

std::unique_ptr<QObject> WhenWindowShown(std::function<bool(QWidget&)> matches, std::function<void(QWidget&)> action)
{
    auto watcher = std::make_unique<ShowWatcher>(std::move(matches), std::move(action), nullptr);
    // A filter on the application sees the events of all its windows; destroying the returned
    // watcher takes it off again.
    QCoreApplication::instance()->installEventFilter(watcher.get());
    return watcher;
}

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

std::vector<std::string> BoxTexts(plenk::CPlenkMessageBoxDlg& box)
{
    std::vector<std::string> texts;
    for (QLabel* label : box.findChildren<QLabel*>())
        if (label->isVisible() && !label->text().isEmpty()) texts.push_back(label->text().toStdString());
    return texts;
}

void AnswerBox(plenk::CPlenkMessageBoxDlg& box, bool yes)
{
    // A box that shows button C alone gets C for yes and for no; otherwise A is yes and B is no.
    plenk::CPlenkCBitmapButton* button = yes ? (box.ButtonA()->isVisible() ? box.ButtonA() : box.ButtonC())
                                             : (box.ButtonB()->isVisible() ? box.ButtonB() : box.ButtonC());
    button->click();
}

void BoxAnswerer::Poll()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<plenk::CPlenkMessageBoxDlg*>(widget);
        if (!box || !box->isVisible()) continue;
        // The texts are read before the click, since labels of a box that the click hides would no
        // longer count as visible.
        for (std::string& text : BoxTexts(*box)) m_texts.push_back(std::move(text));
        AnswerBox(*box, m_answerYes);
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
    // A failed ASSERT leaves this function alone; the calling test runs on, marked as failed.
    ASSERT_TRUE(window.grab().toImage().save(path)) << path.toStdString();
}
