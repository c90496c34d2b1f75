#pragma once
#include "tests/support/TempDir.h"
#include "tests/updater/UpdateServer.h"

#include <string>
#include <utility>
#include <vector>

namespace plenk::test {

// Everything a whole update run meets: nginx and the local service, a home
// folder whose settings point at them, a stand-in PLENKAPP (a script that
// holds for a while when told, else notes that it was started), the
// per-user state folder with "Log Files", and a recording browser named by
// the registry. The process environment points at them while the object lives.
class UpdateRunSetup final {
public:
    explicit UpdateRunSetup(const std::string& scheme = "http");
    ~UpdateRunSetup();

    UpdateServer& server() { return m_server; }
    const UpdaterHome& home() const { return m_home; }

    // Serves the files (name, bytes) in `directory` and has the service list them.
    void Offer(const std::string& directory, const std::vector<std::pair<std::string, std::string>>& files);
    // The same, but the listing names one more file that nginx answers with 404.
    void OfferWithMissing(const std::string& directory, const std::vector<std::pair<std::string, std::string>>& files,
                          const std::string& missing);

    // A script under the agent's name that notes each start without "hold"
    // (its version, and whether the agent token reached it).
    static std::string StandInAgentScript(const std::string& home, const std::string& version);
    // Starts the installed stand-in so that it runs `seconds` holding the
    // home folder's in-use lock; its pid once it holds it.
    pid_t HoldAgent(double seconds) const;
    int Relaunches() const;
    // What the recording browser got: the argument count, then each argument, one a line.
    std::string BrowserArguments() const;

    std::vector<std::string> LogLines() const;
    std::string LogPath() const;

private:
    UpdateServer m_server;
    UpdaterHome m_home;
    TempDir m_aside;  // state folder, registry, browser
};

}  // namespace plenk::test
