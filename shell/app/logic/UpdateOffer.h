#pragma once
#include <chrono>
#include <string>

namespace plenk {

struct AgentSettings;
class SessionView;

// The update check of a log-in, once the service has answered
// `AgentUpdateAvailable` (a call that may take minutes, so the caller makes
// it on a worker): an optional update is offered when its question is due,
// a forced one is announced for a moment; either starts the updater.
enum class UpdateOfferKind { None, Question, Forced };

struct UpdateOfferPlan {
    UpdateOfferKind kind = UpdateOfferKind::None;
    std::string dateText;  // stored as the last update date once the updater runs
};

constexpr char kUpdateQuestion[] = "PLENK Manager updates are available.\nWould you like to update now?";
constexpr char kForcedUpdateNotice[] =
    "! Important PLENK Manager Update !\nA new version of the PLENK Agent is available.\nYou must upgrade your "
    "current version to continue accessing the system.";
// How long the forced update's notice stays before the updater starts.
constexpr std::chrono::milliseconds kForcedUpdatePause{3000};

// What the service's answer asks of this log-in. Stores today's date when
// the question's schedule says so.
UpdateOfferPlan PlanAgentUpdate(AgentSettings& settings, int answer);

// The update is accepted or forced: starts the updater and stores the date.
// True when the updater runs and the program should end for it. Without a
// running updater the program stays: the user is told (a question), and a
// forced update asks again at the next log-in.
bool StartAgentUpdate(AgentSettings& settings, SessionView& view, const std::string& dateText);

// The tray's "Check For Updates", once the service has answered
// `CheckForUpdates`: asks, then starts the installer download.
void AnswerUpdateCheckOnRequest(const AgentSettings& settings, SessionView& view, int answer);

}  // namespace plenk
