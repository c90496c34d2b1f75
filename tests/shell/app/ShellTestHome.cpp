/*
 * Sets up what a program under test needs: one function runs the settings tool over its home, the
 * other builds variables leading it to that home and the given display and bus.
 */
#include "tests/shell/app/ShellTestHome.h"

#include "tests/support/TempDir.h"

void PrepareHome(const std::string& home, int servicePort)
{
    // The single quotes keep a path with spaces whole, so `home` must not contain one.
    plenk::test::RunCommand("'" PLENK_BINARY_DIR "/bin/plenk-settings' --home '" + home +
                            "' --service 127.0.0.1:" + std::to_string(servicePort));
}

QProcessEnvironment DesktopProgramEnvironment(const std::string& display, const std::string& runtime,
                                              const std::string& home, const std::string& busAddress)
{
    // A copy: the inserts replace inherited values without changing the test's own environment.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.insert(QStringLiteral("DISPLAY"), QString::fromStdString(display));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(runtime));
    environment.insert(QStringLiteral("PLENK_HOME"), QString::fromStdString(home));
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromStdString(busAddress));
    return environment;
}
