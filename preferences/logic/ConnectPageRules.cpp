/*
 * Turns stored passwords and edits into the status lights of the connection page, and moves its
 * controls into the settings record. Stored passwords are judged more mildly than typed ones: a
 * mismatch is grey at fill and red on an edit. On the way back, the list, the sliders and the rate
 * are compared with what the fill displayed, so a value that a control can only approximate
 * survives an untouched page.
 */
#include "preferences/logic/ConnectPageRules.h"

#include "preferences/logic/PageStore.h"

namespace plenk {

ProxyLight ProxyLightFromStored(const std::string& password, const std::string& confirmation)
{
    // Half a pair counts as no password here, so the confirmation stays disabled until some
    // password text is typed.
    if (password.empty() || confirmation.empty()) return {PasswordEmpty, StatusLight::Grey, false};
    if (password == confirmation) return {PasswordConfirmed, StatusLight::Green, true};
    return {PasswordNotConfirmed, StatusLight::Grey, true};
}

ProxyLight ProxyLightOnPasswordEdit(const std::string& password)
{
    if (password.empty()) return {PasswordEmpty, StatusLight::Grey, false};
    return {PasswordNotConfirmed, StatusLight::Red, true};
}

ProxyLight ProxyLightOnConfirmEdit(const std::string& password, const std::string& confirmation)
{
    if (password == confirmation) return {PasswordConfirmed, StatusLight::Green, true};
    return {PasswordNotConfirmed, StatusLight::Red, true};
}

StatusLight AutoLoginLightOnEdit(const std::string& password, const std::string& confirmation)
{
    // Tested first because two empty texts would compare equal and turn the light green.
    if (password.empty()) return StatusLight::Red;
    return password == confirmation ? StatusLight::Green : StatusLight::Red;
}

ConnectPageRemembered RememberConnectPage(const PreferenceSettings& settings)
{
    // Whole division drops the remainder: a stored 1500 gives position 1, which alone would stand
    // for 1024.
    return {settings.download_buffer_size, settings.uploadAccelSpeed / kUploadSpeedUnit, settings.downloadAccelSpeed};
}

bool StoreConnectPage(const ConnectPageInput& input, const ConnectPageInput& shown, PreferenceSettings& settings)
{
    bool changed = false;
    StoreIfDifferent(settings.host, input.host, changed);
    StoreIfDifferent(settings.port, input.port, changed);
    StoreIfDifferent(settings.proxy_host, input.proxy_host, changed);
    StoreIfDifferent(settings.proxy_port, input.proxy_port, changed);
    StoreIfDifferent(settings.proxy_user, input.proxy_user, changed);
    StoreIfDifferent(settings.proxy_pwd, input.proxy_pwd, changed);
    StoreIfDifferent(settings.proxy_conf_pwd, input.proxy_conf_pwd, changed);
    StoreChoice(settings.download_buffer_size, input.bufferIndex, shown.bufferIndex, input.bufferIndex, changed);
    // A stored 15000 is step 14, past the slider's end of 10; while both positions read 10 it
    // stays 15000, and moving to 3 stores 3072.
    if (input.uploadPosition != shown.uploadPosition)
        StoreIfDifferent(settings.uploadAccelSpeed, input.uploadPosition * kUploadSpeedUnit, changed);
    if (input.downloadPosition != shown.downloadPosition)
        StoreIfDifferent(settings.downloadAccelSpeed, input.downloadPosition, changed);
    StoreSwitch(settings.auto_login_use, input.autoLoginUse, changed);
    StoreSwitch(settings.auto_login_silent, input.autoLoginSilent, changed);
    StoreIfDifferent(settings.auto_login_username, input.autoLoginUsername, changed);
    StoreIfDifferent(settings.auto_login_password, input.autoLoginPassword, changed);
    StoreSwitch(settings.limit_download_speed, input.limitBandwidth, changed);
    if (input.rateText != shown.rateText) StoreIfDifferent(settings.limit_download_speed_limit, input.rateText, changed);
    return changed;
}

bool ConnectRateAcceptable(bool limitBandwidth, const std::string& rateText)
{
    return !limitBandwidth || !rateText.empty();
}

}  // namespace plenk
