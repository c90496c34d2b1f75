// Greets the session bus as PLENKAPP does at its start, then reads stored
// passwords as the program does, one for each line of its standard input:
//   wait KEY   the read that waits for nobody (StoredSecretWithoutWaiting)
//   read KEY   the store's own read, on the application's thread
//   store KEY VALUE   a typed password saved as Preferences saves it, into
//                     the settings of the home folder given as the argument
// and prints what each read gave, a line each: "found VALUE", "none", or
// "unread: WHY", and what a save did: "stored" or "not stored: WHY". Prints
// what the start's greeting met first.
#include "core/settings/SettingKeys.h"
#include "core/settings/StoredPassword.h"
#include "platform/secrets/SecretStore.h"
#include "platform/secrets/SessionBusAtStart.h"

#include <QCoreApplication>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

namespace {

void Say(const plenk::platform::SecretRead& read)
{
    if (read.Outcome() == plenk::platform::SecretReadOutcome::Found)
        std::printf("found %s\n", read.Value()->c_str());
    else if (read.Known())
        std::printf("none\n");
    else
        std::printf("unread: %s\n", plenk::UnreadPasswordCause(read).c_str());
    std::fflush(stdout);
}

std::string g_home;

void Store(const std::string& key, const std::string& value)
{
    const plenk::SettingKey* setting = plenk::FindSettingKey(key);
    std::string error = "no such setting";
    if (setting && plenk::StorePassword(g_home, *setting, value, &error))
        std::printf("stored\n");
    else
        std::printf("not stored: %s\n", error.c_str());
    std::fflush(stdout);
}

void Run(const std::string& line)
{
    std::istringstream words(line);
    std::string how, key, value;
    words >> how >> key >> value;
    if (how == "wait") return plenk::platform::StoredSecretWithoutWaiting(key, "", Say);
    if (how == "store") return Store(key, value);
    const plenk::platform::KeyringGiveUpScope waitOnce;
    Say(plenk::platform::ActiveSecretStore().Read(key));
}

}  // namespace

int main(int argc, char** argv)
{
    std::printf("greeting %d\n", static_cast<int>(plenk::platform::GreetSessionBusBeforeTheToolkit()));
    std::fflush(stdout);
    QCoreApplication application(argc, argv);
    if (argc > 1) g_home = argv[1];
    std::thread([] {
        for (std::string line; std::getline(std::cin, line);)
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [line] { Run(line); }, Qt::QueuedConnection);
        QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
    }).detach();
    const int status = QCoreApplication::exec();
    plenk::platform::FinishKeyringCalls(plenk::platform::kKeyringGiveUp);
    return status;
}
