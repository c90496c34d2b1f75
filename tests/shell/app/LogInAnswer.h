#pragma once
#include "shell/app/CPlenkAgentDlg.h"

#include <QTest>

namespace plenk::test {

// The log-in watch sees the closed page; the configuration call then runs on
// a worker, and this returns once its answer has reached the window.
inline void CloseLogInPage(CPlenkAgentDlg& window)
{
    window.OnLoginWatchTimer();
    QTest::qWaitFor([&] { return !window.IsLoggingIn(); }, 60000);
}

}  // namespace plenk::test
