#pragma once
#include "preferences/logic/PreferenceDialogCore.h"
#include "preferences/settings/PreferenceSettings.h"

#include <string>

namespace plenk {

enum class StatusLight { Grey, Green, Red };

// The proxy password light, its state and whether the confirmation is enabled.
struct ProxyLight {
    ProxyPasswordState state;
    StatusLight light;
    bool confirmEnabled;
};

// From the stored pair at fill: a mismatch is not confirmed, but grey.
ProxyLight ProxyLightFromStored(const std::string& password, const std::string& confirmation);
// The user edits the password: any text needs confirming again (red).
ProxyLight ProxyLightOnPasswordEdit(const std::string& password);
// The user edits the confirmation: exact comparison, letter case counts.
ProxyLight ProxyLightOnConfirmEdit(const std::string& password, const std::string& confirmation);

// The auto-login light while the user edits the password or its confirmation.
StatusLight AutoLoginLightOnEdit(const std::string& password, const std::string& confirmation);

// What a password field shows, empty, while its stored value could not be read.
inline constexpr const char* kUnreadablePasswordNotice =
    "Stored password could not be read from the keyring; type it again to replace it";

// Control ranges of the page.
constexpr int kBufferSizeItems = 7;  // "8KB" .. "512KB"
constexpr int kUploadSliderMin = 1;
constexpr int kUploadSliderMax = 10;
constexpr int kDownloadSliderMin = 256;
constexpr int kDownloadSliderMax = 10240;
constexpr int kUploadSpeedUnit = 1024;  // kilobits per second per upload slider step

// What the fill hands to the list and the sliders.
struct ConnectPageRemembered {
    int bufferIndex = 0;
    int uploadPosition = 0;
    int downloadPosition = 0;
};

ConnectPageRemembered RememberConnectPage(const PreferenceSettings& settings);

// The page's controls as StoreToSettings reads them.
struct ConnectPageInput {
    std::string host, port, proxy_host, proxy_port, proxy_user, proxy_pwd, proxy_conf_pwd;
    int bufferIndex = -1;  // -1: no item selected
    int uploadPosition = kUploadSliderMin;
    int downloadPosition = kDownloadSliderMin;
    bool autoLoginUse = false;
    bool autoLoginSilent = false;
    std::string autoLoginUsername, autoLoginPassword;
    bool limitBandwidth = false;
    std::string rateText;
};

// The controls into the record; true when a value changed. A list, slider or
// rate still as the fill left it (`shown`) leaves its field alone, even where
// the control cannot show the stored value as it is (clamped, out of the
// list, an empty rate shown as "0").
bool StoreConnectPage(const ConnectPageInput& input, const ConnectPageInput& shown, PreferenceSettings& settings);

// ValidateInput's rule: a checked rate limit needs a rate.
bool ConnectRateAcceptable(bool limitBandwidth, const std::string& rateText);

}  // namespace plenk
