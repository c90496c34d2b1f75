// Greets the session bus and connects Qt to it as the keyring's first call
// does, and ends at once. Each attempt's thread prints "attempt thread ended" as its last
// step, a while after its answer was given: a process's end that does not
// wait for that thread ends before the line. Prints what the attempt gave.
#include "platform/secrets/QtSessionBus.h"
#include "platform/secrets/SecretStore.h"
#include "platform/secrets/SessionBusHello.h"

#include <QCoreApplication>
#include <chrono>
#include <cstdio>
#include <thread>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    plenk::platform::SetAttemptEndForTests([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        std::printf("attempt thread ended\n");
        std::fflush(stdout);
    });
    const plenk::platform::SessionBusGreeting greeting =
        plenk::platform::GreetSessionBus(plenk::platform::kKeyringGiveUp);
    std::printf("greeting %d\n", static_cast<int>(greeting));
    const plenk::platform::QtSessionBus connected =
        plenk::platform::ConnectQtSessionBus(plenk::platform::kKeyringGiveUp);
    std::printf("connected %d\n", static_cast<int>(connected));
    std::fflush(stdout);
    return 0;
}
