// Reads the settings of the home in its argument as PLENKAPP's start does
// (its passwords only used), then asks the proxy password again three times
// as the steps that need the connection do, and prints whether each ask
// started a read. Run at a session bus that answers the greeting and then
// holds the keyring's own connection: Qt's D-Bus thread stays in that
// connection, so the program ends without Qt's tear-down.
#include "core/log/Log.h"
#include "core/settings/AgentSettings.h"
#include "core/settings/SettingKeys.h"
#include "core/settings/SettingsFile.h"
#include "core/settings/StoredPassword.h"
#include "platform/secrets/QtSessionBus.h"

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 2) return 2;
    QCoreApplication application(argc, argv);
    const std::string home = argv[1];
    plenk::LoadLoggerLibraryFrom(PLENK_BINARY_DIR "/bin", home);
    const plenk::SettingKey& key = plenk::SettingKeyOf(&plenk::AgentSettings::proxy_pwd);
    const std::string password = plenk::ReadSetting(home, key);
    std::printf("unread %d held %d\n", plenk::IsPasswordUnread(key) ? 1 : 0,
                plenk::platform::QtSessionBusHeld() ? 1 : 0);
    int answers = 0;
    for (int ask = 0; ask < 3; ++ask) {
        const bool reading = plenk::ReadUnreadPasswordWithoutWaiting(
            key, home, [&answers](const std::optional<std::string>&) { ++answers; });
        std::printf("ask %d reads %d\n", ask, reading ? 1 : 0);
        // A read started answers within the keyring's give-up.
        QTimer::singleShot(reading ? 11000 : 0, &application, &QCoreApplication::quit);
        application.exec();
    }
    std::printf("answers %d\n", answers);
    std::fflush(nullptr);
    std::_Exit(password.empty() ? 0 : 1);
}
