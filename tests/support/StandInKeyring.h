#pragma once
// A session bus of the test program's own (nothing starts on demand there)
// with the stand-in keyring (tests/platform/secrets/late_keyring.py) on it,
// for the whole test program: its answers can be held back or turned into
// errors, it can leave the bus and come back, and it can be
// locked so that a new item waits for a prompt the test answers.
#include "tests/support/PollUntil.h"
#include "tests/support/ServerProcess.h"
#include "tests/support/TempDir.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <chrono>
#include <cstdlib>
#include <string>

namespace plenk::test {

class StandInKeyring {
public:
    // Started before the program's first use of the session bus.
    StandInKeyring()
    {
        using namespace std::chrono_literals;
        const std::string socket = m_dir / "bus";
        WriteFile(m_dir / "bus.conf",
                  "<busconfig><type>session</type><listen>unix:path=" + socket +
                      "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                      "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                      "<allow own=\"*\"/></policy></busconfig>");
        // The address is printed once the bus listens.
        SpawnTiedToTest({"dbus-daemon", "--nofork", "--print-address=2", "--config-file=" + m_dir / "bus.conf"},
                        m_dir / "bus.log");
        const bool listening =
            PollUntil([this] { return ReadFile(m_dir / "bus.log").find("unix:path=") != std::string::npos; }, 60s);
        setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + socket).c_str(), 1);
        SpawnTiedToTest({"/usr/bin/python3", PLENK_SOURCE_DIR "/tests/platform/secrets/late_keyring.py"},
                        m_dir / "keyring.log");
        m_ready = listening && PollUntil(
                                   [] {
                                       return QDBusConnection::sessionBus().interface()->isServiceRegistered(
                                           QStringLiteral("org.freedesktop.secrets"));
                                   },
                                   60s);
        // Control calls reach the stand-in by its own connection, also while it has left its name.
        if (m_ready)
            Owner() = QDBusConnection::sessionBus().interface()->serviceOwner(QStringLiteral("org.freedesktop.secrets"));
    }

    bool Ready() const { return m_ready; }
    // What the bus and the keyring said, for a failure's message.
    std::string Said() const { return ReadFile(m_dir / "bus.log") + ReadFile(m_dir / "keyring.log"); }

    // One of the stand-in's control calls (HoldAnswers, Lock, AnswerPrompts ...).
    static QDBusMessage Control(const char* method)
    {
        return QDBusConnection::sessionBus().call(
            QDBusMessage::createMethodCall(Owner(), QStringLiteral("/test"), QStringLiteral("test.LateKeyring"),
                                           QString::fromLatin1(method)));
    }
    static unsigned Count(const char* method) { return Control(method).arguments().value(0).toUInt(); }

private:
    static QString& Owner()
    {
        static QString owner = QStringLiteral("org.freedesktop.secrets");
        return owner;
    }

    TempDir m_dir;
    bool m_ready = false;
};

// A fixture whose tests share one stand-in keyring, started with the suite.
template <class Base>
class WithStandInKeyring : public Base {
protected:
    static void SetUpTestSuite() { s_keyring = new StandInKeyring; }
    static void TearDownTestSuite()
    {
        delete s_keyring;
        s_keyring = nullptr;
    }
    static inline StandInKeyring* s_keyring = nullptr;
};

}  // namespace plenk::test
