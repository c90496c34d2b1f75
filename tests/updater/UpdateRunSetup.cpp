/*
 * Builds the surroundings of a whole updater run and reads back what the run left behind. The
 * constructor writes connection settings that lead to the local server, installs a script as
 * PLENKAPP, and sets environment variables that point to the home and side folders, so an updater
 * must be started after it and while the object lives. Offer puts files where nginx serves them
 * and sets the matching list as the service's reply. HoldAgent starts the script as a running
 * agent, while the remaining readers look at the files written by the script, the browser and the
 * updater.
 */
#include "tests/updater/UpdateRunSetup.h"

#include "core/settings/SettingsFile.h"
#include "core/util/UpdaterHandOver.h"
#include "platform/process/Spawn.h"
#include "tests/support/ServerProcess.h"

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <sys/stat.h>

namespace plenk::test {

namespace {

void MakeExecutable(const std::string& path, const std::string& text)
{
    WriteFile(path, text);
    chmod(path.c_str(), 0755);
}

// Names and folder go into the XML as they stand, without escaping, so they must not contain
// characters that XML reserves. The files keep the order given.
std::string Dictionary(const std::string& directory, const std::vector<std::pair<std::string, long long>>& files)
{
    std::string text = "<UpdateDirectory>" + directory + "</UpdateDirectory>";
    for (const auto& [name, size] : files)
        text += "<File><FileName>" + name + "</FileName><FileSize>" + std::to_string(size) + "</FileSize></File>";
    return text;
}

}  // namespace

UpdateRunSetup::UpdateRunSetup(const std::string& scheme)
{
    // Host and port come from the same connection the server hands to other tests, so "https" gets
    // the host name that the certificate is made for.
    const UpdateConnection c = m_server.Connection(m_home.path(), scheme);
    WriteConfigValues(m_home.path(), {{"protocol", scheme}, {"host", c.server.host}, {"port", c.server.port}});
    MakeExecutable(m_home / "PLENKAPP", StandInAgentScript(m_home.path(), "installed"));

    std::filesystem::create_directories(m_aside / "state/PLENKAPP/Log Files");
    std::filesystem::create_directories(m_aside / "config");
    const std::string browser = m_aside / "browser";
    // The arguments are written to a temporary name and then moved, so a test that polls for the
    // file finds either nothing or the whole record.
    MakeExecutable(browser, "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" + (m_aside / "args.tmp") + "' && mv '" +
                                (m_aside / "args.tmp") + "' '" + (m_aside / "args") + "'\n");
    WriteFile(m_aside / "registry.ini", "[http\\shell\\open\\command]\n@=\"" + browser + "\"\n");

    setenv("PLENK_HOME", m_home.path().c_str(), 1);
    setenv("XDG_STATE_HOME", (m_aside / "state").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (m_aside / "config").c_str(), 1);
    setenv("PLENK_MACHINE_REGISTRY", (m_aside / "registry.ini").c_str(), 1);
}

UpdateRunSetup::~UpdateRunSetup()
{
    for (const char* name : {"PLENK_HOME", "XDG_STATE_HOME", "XDG_CONFIG_HOME", "PLENK_MACHINE_REGISTRY"})
        unsetenv(name);
}

// The sleep runs in the background because a shell runs its trap only after a foreground command
// ends, whereas "wait" is interrupted at once by TERM. The version also stands in a comment line,
// so scripts of two versions differ in content. The token remark is added only when the variable
// is set and not empty.
std::string UpdateRunSetup::StandInAgentScript(const std::string& home, const std::string& version)
{
    // Held: it holds the home folder's in-use lock as PLENKAPP does; its
    // sleep goes with it when it is ended, and keeps neither the lock nor any
    // test output open.
    return "#!/bin/sh\n# " + version + "\nif [ \"$1\" = hold ]; then\n  exec 9>>'" + HomeInUseLockPath(home) +
           "'\n  flock 9\n  sleep \"$2\" </dev/null >/dev/null 2>&1 9>&- &\n"
           "  trap 'kill $! 2>/dev/null; exit 0' TERM\n  wait\n  exit 0\nfi\n"
           "echo \"" +
           version + "${PLENK_AGENT_TOKEN:+ with the token}\" >> '" + home + "/relaunched'\n";
}

void UpdateRunSetup::Offer(const std::string& directory, const std::vector<std::pair<std::string, std::string>>& files)
{
    OfferWithMissing(directory, files, {});
}

void UpdateRunSetup::OfferWithMissing(const std::string& directory,
                                      const std::vector<std::pair<std::string, std::string>>& files,
                                      const std::string& missing)
{
    std::vector<std::pair<std::string, long long>> listed;
    for (const auto& [name, bytes] : files) {
        const std::string path = m_server.HandlerPath(directory, name);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        WriteFile(path, bytes);
        listed.emplace_back(name, static_cast<long long>(bytes.size()));
    }
    // The extra name goes into the middle, with an invented size of 100 and no file behind it. Of
    // two listed files it lands between them (index 1), so one good file precedes the failing one
    // and another follows it.
    if (!missing.empty())
        listed.insert(listed.begin() + static_cast<long>(listed.size() / 2), std::make_pair(missing, 100LL));
    m_server.service().setReply("GetAgentUpdateDictionary", Dictionary(directory, listed));
}

pid_t UpdateRunSetup::HoldAgent(double seconds) const
{
    std::ostringstream text;
    // Stream output keeps the number short: 4.0 becomes "4", where std::to_string would give
    // "4.000000".
    text << seconds;
    const pid_t pid = platform::SpawnProcess({m_home / "PLENKAPP", "hold", text.str()});
    // Returning only once the lock is held means an updater started next is sure to meet a running
    // agent. Callers have to check for -1, and they end and reap the process themselves.
    return WaitUntilLockHeld(pid, HomeInUseLockPath(m_home.path())) ? pid : -1;
}

int UpdateRunSetup::Relaunches() const
{
    std::istringstream lines(ReadFile(m_home / "relaunched"));
    int count = 0;
    for (std::string line; std::getline(lines, line);) ++count;
    return count;
}

std::string UpdateRunSetup::BrowserArguments() const { return ReadFile(m_aside / "args"); }

std::string UpdateRunSetup::LogPath() const { return m_aside / "state/PLENKAPP/Log Files/UpdateLogFile.txt"; }

std::vector<std::string> UpdateRunSetup::LogLines() const
{
    std::vector<std::string> lines;
    std::istringstream text(ReadFile(LogPath()));
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
}

}  // namespace plenk::test
