/*
 * Turns the update service's numeric answer into a plan, a started updater or a message to the
 * user. At a log-in, PlanAgentUpdate decides first, and StartAgentUpdate follows once the update
 * is accepted or forced; the date text travels between them in the plan. A check made on request
 * takes its own path and leaves the stored date alone. Both paths share the same question when the
 * updater cannot be started.
 */
#include "shell/app/logic/UpdateOffer.h"

#include "core/settings/AgentSettings.h"
#include "core/settings/SettingsFile.h"
#include "core/util/UpdaterHandOver.h"
#include "core/webservices/WebServices.h"
#include "shell/app/logic/SessionView.h"
#include "shell/app/logic/UpdateSchedule.h"
#include "shell/app/logic/UpdaterLaunch.h"
#include "shell/widgets/MessageBoxKinds.h"

#include <ctime>

namespace plenk {

namespace {

// The record and the file.
void StoreUpdateDate(AgentSettings& settings, const std::string& dateText)
{
    // The record changes along with the file, so a later schedule check in the same run already
    // sees the new date.
    settings.last_update_date = dateText;
    WriteSetting(settings.home_folder, SettingKeyOf(&AgentSettings::last_update_date), dateText);
}

// The updater could not be started: the failure question (YES: the launch page).
void OnUpdaterNotStarted(const AgentSettings& settings, SessionView& view)
{
    if (view.Ask(kUpdateFailedQuestion, kButtonsYesNo, kIconQuestion))
        OpenPlenkWebBrowser(0, settings, -1, {}, settings.contact_list_id);
}

}  // namespace

UpdateOfferPlan PlanAgentUpdate(AgentSettings& settings, int answer)
{
    const std::time_t now = std::time(nullptr);
    std::tm today{};
    localtime_r(&now, &today);
    const UpdatePrompt prompt = IsUpdatePromptDue(settings.last_update_date, settings.agent_update_frequency, today);
    // This runs whatever the answer is: with no date stored yet, the schedule starts today even
    // when no update is available.
    if (prompt.storeToday) StoreUpdateDate(settings, prompt.dateText);
    if (answer == 1 && prompt.due) return {UpdateOfferKind::Question, prompt.dateText};
    if (answer == 2) return {UpdateOfferKind::Forced, prompt.dateText};
    return {};
}

bool StartAgentUpdate(AgentSettings& settings, SessionView& view, const std::string& dateText)
{
    if (StartUpdater(settings.home_folder, UpdaterMode::AutomaticUpdate, settings.agent_token) < 0) {
        // The please-wait display goes before the failure question is asked, since the program
        // stays open from here.
        view.HidePleaseWait();
        OnUpdaterNotStarted(settings, view);
        return false;
    }
    // Stored only after a successful start, so a failed one leaves the last update date as it was.
    StoreUpdateDate(settings, dateText);
    return true;
}

void AnswerUpdateCheckOnRequest(const AgentSettings& settings, SessionView& view, int answer)
{
    if (answer == 2) {
        // The order of the conditions matters: the updater starts only after Yes, and the failure
        // question follows only a failed start. The token is empty because this mode does not pass
        // one on.
        if (view.Ask("Manager updates are available, would you like to update now?", kButtonsYesNo, kIconQuestion) &&
            StartUpdater(settings.home_folder, UpdaterMode::InstallerDownload, {}) < 0)
            OnUpdaterNotStarted(settings, view);
    } else {
        view.Ask("No Manager Updates at present.", kButtonsOk, kIconInformation);
    }
}

}  // namespace plenk
