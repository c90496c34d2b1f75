#pragma once
#include <cstdint>
#include <string>

namespace plenk {

// The programs of an install folder that hand over to each other.
constexpr char kAgentProgram[] = "PLENKAPP";
constexpr char kUpdaterProgram[] = "PLENKAPPUpdate";

// The environment variable that carries the agent token to the updater: a
// command line is readable by every user of the machine, the environment is not.
constexpr char kAgentTokenVariable[] = "PLENK_AGENT_TOKEN";

// What the user is asked when an update fails, in the updater or when
// PLENKAPP cannot start it: YES opens the service's launch page.
constexpr char kUpdateFailedQuestion[] =
    "Auto update failed, would you like to download the installer and update manually?";

// A new updater cannot replace the running one, so an update leaves it at
// "<home>/data/tmp/PLENKAPPUpdate" for the next start of PLENKAPP. A record
// beside it ("PLENKAPPUpdate.staged", its size) says that a completed update
// staged it whole; without a matching record it is not taken.
std::string StagedUpdaterPath(const std::string& homeFolder);
std::string StagedUpdaterRecordPath(const std::string& homeFolder);
bool RecordStagedUpdater(const std::string& homeFolder, std::int64_t size);
bool IsStagedUpdaterWhole(const std::string& homeFolder);
// Removes the staged updater and its record.
void DiscardStagedUpdater(const std::string& homeFolder);

// The lock that says a program works on the installation of a home folder
// ("<home>/.PLENKAPP.lock"): PLENKAPP holds it while it runs, the updater
// from the end of its wait for PLENKAPP until it ends. Each waits for the
// other only through it, so the programs of another home folder or user
// never hold either, and PLENKAPP never waits for an updater that waits for it.
std::string HomeInUseLockPath(const std::string& homeFolder);

}  // namespace plenk
