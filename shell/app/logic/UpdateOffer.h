#pragma once
#include <string>

namespace plenk {

struct AgentSettings;
class SessionView;

// The update check of a log-in: an optional update is offered when its
// question is due, a forced one is announced; either starts the updater.
// True when the updater runs and the program should end for it. Without a
// running updater the program stays: the user is told, and a forced update
// asks again at the next log-in.
bool OfferAgentUpdate(AgentSettings& settings, SessionView& view);

// The tray's "Check For Updates": asks, then starts the installer download.
void CheckForUpdatesOnRequest(const AgentSettings& settings, SessionView& view);

}  // namespace plenk
