/*
 * Registers a test environment that creates the QApplication before the first test and deletes it
 * after the last, and shows windows for tests that need real focus.
 */
#include "tests/widgets/QtTestApp.h"

#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

namespace {
// One application object for every test; windows render offscreen.
class QtApplicationEnvironment final : public ::testing::Environment {
public:
    void SetUp() override
    {
        // QApplication keeps references to argc and argv, so they must outlive SetUp.
        static int argc = 1;
        static char name[] = "widgets_tests";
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
