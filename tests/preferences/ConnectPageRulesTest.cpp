/*
 * Checks the Connect page's store and light rules on plain values, with no dialog opened. The
 * store tests turn a PreferenceSettings into the control values a fill would show, then hand
 * StoreConnectPage both the current and the first shown input, since an edit is recognised by
 * comparing the two. The light tests call the password, login and rate functions directly with
 * literal texts.
 */
#include "preferences/logic/ConnectPageRules.h"

#include <gtest/gtest.h>

using namespace plenk;

namespace {

// The controls exactly as a fill from `settings` leaves them (sliders clamped).
ConnectPageInput Untouched(const PreferenceSettings& s)
{
    ConnectPageInput in;
    in.host = s.host, in.port = s.port, in.proxy_host = s.proxy_host, in.proxy_port = s.proxy_port;
    in.proxy_user = s.proxy_user, in.proxy_pwd = s.proxy_pwd, in.proxy_conf_pwd = s.proxy_conf_pwd;
    // A stored size is itself the list index, so 3 gives 3. Below 0 or from kBufferSizeItems up it
    // gives -1, a combo box's value for no selection.
    in.bufferIndex =
        s.download_buffer_size >= 0 && s.download_buffer_size < kBufferSizeItems ? s.download_buffer_size : -1;
    // The integer division loses the remainder before the clamp: with a unit of 1024, 1500 becomes
    // 1. The slider alone therefore cannot give back the stored number.
    in.uploadPosition = std::clamp(s.uploadAccelSpeed / kUploadSpeedUnit, kUploadSliderMin, kUploadSliderMax);
    in.downloadPosition = std::clamp(s.downloadAccelSpeed, kDownloadSliderMin, kDownloadSliderMax);
    in.autoLoginUse = s.auto_login_use, in.autoLoginSilent = s.auto_login_silent;
    in.autoLoginUsername = s.auto_login_username, in.autoLoginPassword = s.auto_login_password;
    in.limitBandwidth = s.limit_download_speed;
    in.rateText = s.limit_download_speed_limit.empty() ? "0" : s.limit_download_speed_limit;
    return in;
}

// Baseline whose numbers the controls show without loss: 5120 is exactly 5 upload units. Each case
// then spoils one field, so a failure points at that field.
PreferenceSettings InRange()
{
    PreferenceSettings s;
    s.host = "services.plenk.test";
    s.download_buffer_size = 3;
    s.uploadAccelSpeed = 5120;
    s.downloadAccelSpeed = 10240;
    s.limit_download_speed_limit = "0";
    return s;
}

}  // namespace

TEST(ConnectPageStore, ClampedControlsStoreOnlyWhatTheUserCouldSeeChange)
{
    // The lambdas below convert to these plain function pointers only because they capture
    // nothing; the settings come in as the argument.
    struct Case {
        const char* what;
        void (*set)(PreferenceSettings&);
        bool changed;
        void (*check)(const PreferenceSettings&);
    } cases[] = {
        {"upload 5120 shows 5, no change", [](PreferenceSettings& s) { s.uploadAccelSpeed = 5120; }, false,
         [](const PreferenceSettings& s) { EXPECT_EQ(s.uploadAccelSpeed, 5120); }},
        {"upload 1500 shows 1 and stays", [](PreferenceSettings& s) { s.uploadAccelSpeed = 1500; }, false,
         [](const PreferenceSettings& s) { EXPECT_EQ(s.uploadAccelSpeed, 1500); }},
        {"upload 0 shows 1 and stays", [](PreferenceSettings& s) { s.uploadAccelSpeed = 0; }, false,
         [](const PreferenceSettings& s) { EXPECT_EQ(s.uploadAccelSpeed, 0); }},
        {"download 100 shows 256 and stays", [](PreferenceSettings& s) { s.downloadAccelSpeed = 100; }, false,
         [](const PreferenceSettings& s) { EXPECT_EQ(s.downloadAccelSpeed, 100); }},
        {"buffer 9 shows none and stays", [](PreferenceSettings& s) { s.download_buffer_size = 9; }, false,
         [](const PreferenceSettings& s) { EXPECT_EQ(s.download_buffer_size, 9); }},
        {"empty rate shows 0 and stays", [](PreferenceSettings& s) { s.limit_download_speed_limit.clear(); }, false,
         [](const PreferenceSettings& s) { EXPECT_EQ(s.limit_download_speed_limit, ""); }},
        {"nothing out of range", [](PreferenceSettings&) {}, false, [](const PreferenceSettings&) {}},
    };
    for (const Case& c : cases) {
        PreferenceSettings s = InRange();
        c.set(s);
        const ConnectPageInput input = Untouched(s);
        // The same input is passed as current and as shown, which means no control was touched. A
        // store that wrote slider values back regardless would turn 1500 into 1024 here.
        EXPECT_EQ(StoreConnectPage(input, input, s), c.changed) << c.what;
        c.check(s);
    }
}

TEST(ConnectPageStore, MovedUploadSliderAndHostCaseCount)
{
    PreferenceSettings s = InRange();
    ConnectPageInput input = Untouched(s);
    // Copied before the edits below; a copy made afterwards would equal the input and hide both
    // changes.
    const ConnectPageInput shown = input;
    input.uploadPosition = 7;
    input.host = "Services.plenk.test";
    EXPECT_TRUE(StoreConnectPage(input, shown, s));
    // Position 7 is stored as 7 * 1024 = 7168, where the untouched slider stood at 5.
    EXPECT_EQ(s.uploadAccelSpeed, 7168);
    EXPECT_EQ(s.host, "Services.plenk.test");
}

TEST(ConnectPageLights, ProxyPasswordStates)
{
    // Stored passwords that differ give a grey light, while the same state reached by typing gives
    // a red one further down. State and light therefore have to be checked separately.
    EXPECT_EQ(ProxyLightFromStored("a", "b").state, PasswordNotConfirmed);
    EXPECT_EQ(ProxyLightFromStored("a", "b").light, StatusLight::Grey);
    EXPECT_EQ(ProxyLightFromStored("a", "").state, PasswordEmpty);
    EXPECT_FALSE(ProxyLightFromStored("a", "").confirmEnabled);
    EXPECT_EQ(ProxyLightFromStored("a", "a").light, StatusLight::Green);
    // Retyping the password to the confirmation's very text still needs confirming.
    EXPECT_EQ(ProxyLightOnPasswordEdit("b").state, PasswordNotConfirmed);
    EXPECT_EQ(ProxyLightOnPasswordEdit("b").light, StatusLight::Red);
    EXPECT_EQ(ProxyLightOnPasswordEdit("").state, PasswordEmpty);
    // The comparison is case-sensitive: "Pw" and "pw" do not confirm each other.
    EXPECT_EQ(ProxyLightOnConfirmEdit("Pw", "pw").light, StatusLight::Red);
    EXPECT_EQ(ProxyLightOnConfirmEdit("pw", "pw").state, PasswordConfirmed);
    EXPECT_EQ(AutoLoginLightOnEdit("", ""), StatusLight::Red);
    EXPECT_EQ(AutoLoginLightOnEdit("x", "x"), StatusLight::Green);
    // The rate text matters only while the limit is on: an empty text is refused with the limit
    // and accepted without it.
    EXPECT_TRUE(ConnectRateAcceptable(true, "0"));
    EXPECT_FALSE(ConnectRateAcceptable(true, ""));
    EXPECT_TRUE(ConnectRateAcceptable(false, ""));
}
