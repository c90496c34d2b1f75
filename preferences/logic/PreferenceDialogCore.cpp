#include "preferences/logic/PreferenceDialogCore.h"

#include "preferences/settings/PreferenceConfig.h"
#include "shell/widgets/MessageBoxKinds.h"

namespace plenk {

namespace {

// True when a value that changed from `before` to `after` now differs from the file's.
bool ChangesSavedValue(const PreferenceSettings& before, const PreferenceSettings& after,
                       const PreferenceSettings& saved)
{
    for (const PreferenceField& field : PreferenceFields()) {
        const std::string now = PreferenceValueText(after, field);
        if (now != PreferenceValueText(before, field) && now != PreferenceValueText(saved, field)) return true;
    }
    return false;
}

}  // namespace

bool PreferenceDialogCore::LoadConfig()
{
    const bool loaded = LoadPreferenceSettings(m_strHomeDir, m_settings, m_secrets,
                                               [this](const std::string& text) { Ask(text, kButtonsOk, kIconError); });
    m_saved = m_settings;
    return loaded;
}

bool PreferenceDialogCore::SaveConfig()
{
    return SavePreferenceSettings(m_strHomeDir, m_settings, m_secrets, m_mediaHosts,
                                  [this](const std::string& text) { Ask(text, kButtonsOk, kIconError); });
}

bool PreferenceDialogCore::RunOk(std::span<PreferencePageContract* const> pages, ProxyPasswordState proxyState)
{
    for (PreferencePageContract* page : pages)
        if (!page->ValidatePage()) return false;
    if (proxyState == PasswordNotConfirmed) {
        Ask("Proxy Password has not been confirmed. Please confirm before continuing.", kButtonsOk, kIconInformation);
        return false;
    }
    for (size_t index = 0; index < pages.size(); ++index) {
        const PreferenceSettings before = m_settings;
        const size_t replacedBefore = m_secrets.Replaced();
        // A page may report a value it put back as it was: only a real change asks.
        if (!pages[index]->StoreToSettings() ||
            (!ChangesSavedValue(before, m_settings, m_saved) && m_secrets.Replaced() == replacedBefore))
            continue;
        m_bDataChanged = true;
        if (index == kPageConnection) m_bConnectionChanged = true;
    }
    if (m_bDataChanged) {
        m_bDataChanged = false;
        // A declined or failed save leaves the connection as it was.
        if (!Ask("The data has been changed. Do you want to save the changes?", kButtonsYesNo, kIconQuestion) ||
            !SaveConfig())
            m_bConnectionChanged = false;
    }
    return true;
}

}  // namespace plenk
