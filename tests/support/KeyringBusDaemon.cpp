/*
 * Runs a private session bus and, if asked, a keyring script as child processes, with the
 * configuration, socket and logs in one directory. Start ends the previous pair, waits until the
 * new bus has printed its address, and then spawns the keyring, which needs that address to
 * connect. A wait that runs out leaves m_ready false and throws nothing, so a caller has to check
 * Ready.
 */
#include "tests/support/KeyringBusDaemon.h"

#include "tests/support/PollUntil.h"
#include "tests/support/ServerProcess.h"
#include "tests/support/TempDir.h"

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

namespace plenk::test {
namespace {

// Setting the pid to -1 makes a second call do nothing. The guard matters because -1 would make
// kill signal a whole range of processes and waitpid reap an arbitrary child.
void EndAndReap(pid_t& pid)
{
    if (pid <= 0) return;
    ::kill(pid, SIGCONT);  // a stopped daemon ends too
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    pid = -1;
}

}  // namespace

KeyringBusDaemon::KeyringBusDaemon(std::string dir, bool withKeyring)
    : m_dir(std::move(dir)), m_withKeyring(withKeyring)
{
    WriteFile(m_dir + "/bus.conf", "<busconfig><type>session</type><listen>unix:path=" + SocketPath() +
                                       "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                                       "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                                       "<allow own=\"*\"/></policy></busconfig>");
    Start();
}

KeyringBusDaemon::~KeyringBusDaemon() { End(); }

std::string KeyringBusDaemon::Said() const { return ReadFile(m_dir + "/bus.log") + ReadFile(m_dir + "/keyring.log"); }

bool KeyringBusDaemon::Control(const std::string& method) const
{
    int status = -1;
    RunCommand("dbus-send --bus='" + Address() +
                   "' --print-reply --dest=org.freedesktop.secrets /test test.LateKeyring." + method +
                   " >/dev/null 2>&1",
               &status);
    // With --print-reply, dbus-send waits for the answer and exits non-zero on an error reply, so
    // 0 means the call was accepted.
    return status == 0;
}

void KeyringBusDaemon::Stop() const { ::kill(m_daemon, SIGSTOP); }

void KeyringBusDaemon::Continue() const { ::kill(m_daemon, SIGCONT); }

void KeyringBusDaemon::End()
{
    EndAndReap(m_daemon);
    EndAndReap(m_keyring);
    ::unlink(SocketPath().c_str());
    m_ready = false;
}

bool KeyringBusDaemon::Start()
{
    End();
    // The address is printed once the bus listens; each start prints its own.
    const std::size_t printed = ReadFile(m_dir + "/bus.log").size();
    // The search below starts at the old log length, so an address printed by an earlier bus
    // cannot make the new one look ready.
    m_daemon = SpawnTiedToTest({"dbus-daemon", "--nofork", "--print-address=2", "--config-file=" + m_dir + "/bus.conf"},
                               m_dir + "/bus.log");
    if (!PollUntil([&] { return ReadFile(m_dir + "/bus.log").find("unix:path=", printed) != std::string::npos; }))
        return false;
    if (!m_withKeyring) return m_ready = true;
    m_keyring = SpawnTiedToTest({"env", "DBUS_SESSION_BUS_ADDRESS=" + Address(), "/usr/bin/python3",
                                 PLENK_SOURCE_DIR "/tests/platform/secrets/late_keyring.py"},
                                m_dir + "/keyring.log");
    // A spawned keyring has not necessarily claimed its name yet, so the bus is asked repeatedly
    // until it reports an owner.
    m_ready = PollUntil([&] {
        return RunCommand("dbus-send --bus='" + Address() +
                          "' --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
                          "org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null")
                   .find("boolean true") != std::string::npos;
    });
    return m_ready;
}

}  // namespace plenk::test
