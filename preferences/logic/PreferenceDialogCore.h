#pragma once
#include "preferences/settings/MediaHostTable.h"
#include "preferences/settings/PreferenceSecrets.h"
#include "preferences/settings/PreferenceSettings.h"

#include <span>
#include <string>

namespace plenk {

// Page indices: the order of validation and collection, not of the buttons.
enum PreferencePageIndex {
    kPageDownload = 0,
    kPageConnection = 1,
    kPageItunes = 2,
    kPageLogging = 3,
    kPageXml = 4,
    kPageCdService = 5,
    kPageAppUpdate = 6,
    kPageTranscode = 7,
    kPageFiles = 8,
    kPageUpload = 9,
    kPreferencePageCount = 10,
};

// The Connection page's proxy password state, which OK reads.
enum ProxyPasswordState { PasswordConfirmed = 0, PasswordNotConfirmed = 1, PasswordEmpty = 2 };

// What the dialog asks of each page.
class PreferencePageContract {
public:
    virtual ~PreferencePageContract() = default;
    // The record's values into the controls; once, after every page exists.
    virtual void FillFromSettings() = 0;
    // The controls into the record; true when a stored value changed.
    virtual bool StoreToSettings() = 0;
    // The check OK runs first (ValidateInput on the pages that have one);
    // false after the page has shown its own message.
    virtual bool ValidatePage() { return true; }
};

// The preferences dialog without its windows: the record, its load and save,
// and what OK does with the pages.
class PreferenceDialogCore {
public:
    virtual ~PreferenceDialogCore() = default;

    // The record from the settings file; false (after its message) when the
    // file could not be read whole; the record then holds the defaults.
    bool LoadConfig();
    // The record into the settings file; false after its error message.
    bool SaveConfig();

    // OK over the pages in index order: validate, refuse an unconfirmed proxy
    // password, collect, ask, save. True when the dialog ends with IDOK. A page
    // counts as changed only when a value it stored differs from the file's,
    // or it replaced a password whose stored value could not be read.
    bool RunOk(std::span<PreferencePageContract* const> pages, ProxyPasswordState proxyState);

    PreferenceSettings m_settings;
    // The record as the load left it: what the file holds.
    PreferenceSettings m_saved;
    // What the load learnt of the stored passwords, and which unreadable ones
    // the user replaced.
    PreferenceSecrets m_secrets;
    std::string m_strHomeDir;
    bool m_bConnectionChanged = false;
    bool m_bDataChanged = false;
    MediaHostTable m_mediaHosts = ShippedMediaHostTable();

protected:
    // A modal message box; true when it ends with OK or YES.
    virtual bool Ask(const std::string& text, int buttons, int icon) = 0;
};

}  // namespace plenk
