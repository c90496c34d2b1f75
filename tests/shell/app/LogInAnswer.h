#pragma once
#include "shell/app/CPlenkAgentDlg.h"
#include "tests/support/HangGuard.h"

#include <QTest>
#include <gtest/gtest.h>

namespace plenk::test {

// The log-in watch sees the closed page; the configuration call then runs on
// a worker, and this returns once its answer has reached the window.
inline void CloseLogInPage(CPlenkAgentDlg& window)
{
    window.OnLoginWatchTimer();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window.IsLoggingIn(); }, kHangGuardMs))
        << "the log-in did not end after its page closed";
}

}  // namespace plenk::test
