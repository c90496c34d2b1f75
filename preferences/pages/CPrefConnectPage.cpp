/*
 * Lays out the server, proxy, auto login, download and accelerator settings, and keeps the
 * password lights and enabled states in step with what the user types. A fill puts the record into
 * the controls and ends by reading them back into `m_shown`; a store compares a fresh reading with
 * that one. Edited password fields are also remembered by setting key, so that a password which
 * could not be read counts as replaced once the user has touched it. ValidateInput checks the rate
 * limit and is meant to run before the store.
 */
#include "preferences/pages/CPrefConnectPage.h"

#include "preferences/pages/PageControls.h"
#include "preferences/pages/PreferenceArtwork.h"
#include "shell/widgets/CPlenkMessageBoxDlg.h"
#include "shell/widgets/ControlId.h"
#include "shell/widgets/DialogUnits.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QSlider>
#include <QToolTip>

namespace plenk {

using namespace pagecontrols;

namespace {

// Shows the position in a tooltip above the middle of the slider while the user drags it.
// `sliderMoved` is not raised by setValue, so a fill shows no tooltip. The slider is also the
// context of the connection, which therefore ends with it.
QSlider* Slider(QWidget* page, int id, const QRect& units, int min, int max)
{
    auto* slider = Place(new QSlider(Qt::Horizontal, page), id, units);
    slider->setTickPosition(QSlider::NoTicks);
    slider->setRange(min, max);
    QObject::connect(slider, &QSlider::sliderMoved, slider, [slider](int position) {
        QToolTip::showText(slider->mapToGlobal(QPoint(slider->width() / 2, 0)), QString::number(position), slider);
    });
    return slider;
}

}  // namespace

CPrefConnectPage::CPrefConnectPage(QWidget* parent) : PreferencePage(kTemplateId, QStringLiteral("Connection"), parent)
{
    Group(this, "Server Settings", QRect(4, 2, 396, 30));
    Text(this, "Host:", QRect(10, 14, 28, 10));
    m_host = Edit(this, 1068, QRect(40, 12, 200, 12));
    Text(this, "Port:", QRect(250, 14, 24, 10));
    m_port = Edit(this, 1069, QRect(276, 12, 60, 12));

    Group(this, "Proxy Settings", QRect(4, 34, 396, 46));
    Text(this, "Host:", QRect(10, 46, 28, 10));
    m_proxyHost = Edit(this, 1070, QRect(40, 44, 200, 12));
    Text(this, "Port:", QRect(250, 46, 24, 10));
    m_proxyPort = Edit(this, 1071, QRect(276, 44, 60, 12));
    Text(this, "Username:", QRect(10, 62, 44, 10));
    m_proxyUser = Edit(this, 1072, QRect(56, 60, 76, 12));
    Text(this, "Password:", QRect(138, 62, 40, 10));
    m_proxyPassword = Edit(this, 1073, QRect(180, 60, 64, 12), true);
    Text(this, "Confirm Password:", QRect(250, 62, 72, 10));
    m_proxyConfirm = Edit(this, 1074, QRect(323, 60, 56, 12), true);
    m_proxyLight = Place(new QLabel(this), 1075, QRect(383, 61, 11, 10));

    Group(this, "Auto Login", QRect(4, 82, 396, 46));
    m_autoLoginUse = Place(new QCheckBox(QStringLiteral("Use Auto Login Feature"), this), 1472, QRect(10, 92, 110, 10));
    m_autoLoginSilent =
        Place(new QCheckBox(QStringLiteral("Open PLENK Manager at Login"), this), 1560, QRect(180, 92, 150, 10));
    Text(this, "Username:", QRect(10, 110, 44, 10));
    m_autoLoginUser = Edit(this, 1354, QRect(56, 108, 76, 12));
    Text(this, "Password:", QRect(138, 110, 40, 10));
    m_autoLoginPassword = Edit(this, 1264, QRect(180, 108, 64, 12), true);
    Text(this, "Confirm Password:", QRect(250, 110, 72, 10));
    m_autoLoginConfirm = Edit(this, 1470, QRect(323, 108, 56, 12), true);
    m_autoLoginLight = Place(new QLabel(this), 1532, QRect(383, 109, 11, 10));

    Group(this, "Download Buffer Size", QRect(4, 130, 190, 28));
    m_bufferSize = Place(new QComboBox(this), 1451, QRect(10, 141, 80, 12));
    // The position of an item is the number the record holds: 0 selects "8KB" and 3 selects
    // "64KB". Reordering the list would change the meaning of stored values.
    for (const char* item : {"8KB", "16KB", "32KB", "64KB", "128KB", "256KB", "512KB"})
        m_bufferSize->addItem(QString::fromLatin1(item));

    Group(this, "Download Rate Limiter", QRect(4, 160, 190, 48));
    m_limitBandwidth =
        Place(new QCheckBox(QStringLiteral("Limit Download Bandwidth"), this), 1314, QRect(10, 171, 120, 10));
    Text(this, "Download Rate (KB/s 0: Unlimited):", QRect(10, 189, 142, 10));
    m_rate = Edit(this, 1331, QRect(152, 187, 38, 12));
    // Accepts digits or nothing; with the length limit of 8 set below, the largest value that can
    // be typed is 99999999.
    m_rate->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), m_rate));

    Group(this, "Accelerator", QRect(198, 130, 202, 78));
    Text(this, "Maximum Upload Speed", QRect(204, 140, 120, 10));
    m_uploadSpeed = Slider(this, 1514, QRect(204, 150, 190, 14), kUploadSliderMin, kUploadSliderMax);
    Text(this, "1Mbps", QRect(204, 164, 40, 8));
    Text(this, "10 Mbps", QRect(364, 164, 32, 8));
    Text(this, "Maximum Download Speed", QRect(204, 173, 120, 10));
    m_downloadSpeed = Slider(this, 1575, QRect(204, 183, 190, 14), kDownloadSliderMin, kDownloadSliderMax);
    Text(this, "256 Kbps", QRect(204, 197, 40, 8));
    Text(this, "10 Mbps", QRect(364, 197, 32, 8));

    // The state a fill starts from.
    m_limitBandwidth->setChecked(false);
    // FillFromSettings enables this edit when the limit is on but does not disable it otherwise,
    // and it keeps the "0" when no rate is stored, so it builds on the state set here.
    m_rate->setEnabled(false);
    m_rate->setText(QStringLiteral("0"));
    m_rate->setMaxLength(8);
    m_autoLoginSilent->setChecked(false);
    ApplySkin(false);

    // `textEdited` reports typing and not setText or clear, so neither a fill nor the handlers'
    // own changes call these slots again.
    connect(m_proxyPassword, &QLineEdit::textEdited, this, &CPrefConnectPage::OnProxyPasswordChange);
    connect(m_proxyConfirm, &QLineEdit::textEdited, this, &CPrefConnectPage::OnProxyConfirmChange);
    connect(m_autoLoginUse, &QCheckBox::clicked, this, &CPrefConnectPage::OnAutoLoginClicked);
    // Both auto login edits share one handler because the light depends on the two texts together.
    connect(m_autoLoginPassword, &QLineEdit::textEdited, this, &CPrefConnectPage::OnAutoLoginPasswordChange);
    connect(m_autoLoginConfirm, &QLineEdit::textEdited, this, &CPrefConnectPage::OnAutoLoginPasswordChange);
    connect(m_limitBandwidth, &QCheckBox::clicked, this, &CPrefConnectPage::OnLimitBandwidthClicked);
    // An edit takes over a password that could not be read: the field now says what is stored.
    for (const PasswordField& field : PasswordFields()) {
        // `field` is captured by value because the list it comes from is gone when the loop ends,
        // while the handler lives as long as the edit.
        connect(field.edit, &QLineEdit::textEdited, this, [this, field] {
            m_editedPasswords.insert(field.key);
            ShowUnreadable(field, false);
        });
    }
    OnCtlColor(this);
}

std::vector<CPrefConnectPage::PasswordField> CPrefConnectPage::PasswordFields() const
{
    // Takes the key from the settings table instead of spelling it out, so that the lookup in
    // Secrets() and the entries in `m_editedPasswords` use the same name.
    const auto key = [](TextSetting setting) { return std::string(SettingKeyOf(setting).name); };
    // The proxy confirmation is a stored setting with its own key and so gets its own entry. The
    // auto login confirmation has no stored value and hangs on the password's entry, where it
    // shares the notice.
    return {{m_proxyPassword, nullptr, key(&AgentSettings::proxy_pwd)},
            {m_proxyConfirm, nullptr, key(&AgentSettings::proxy_conf_pwd)},
            {m_autoLoginPassword, m_autoLoginConfirm, key(&AgentSettings::auto_login_password)}};
}

void CPrefConnectPage::ShowUnreadable(const PasswordField& field, bool unreadable)
{
    // An empty notice removes the placeholder and tooltip again, so one path serves both showing
    // and clearing.
    const QString notice = unreadable ? QString::fromLatin1(kUnreadablePasswordNotice) : QString();
    for (QLineEdit* edit : {field.edit, field.confirm}) {
        // The two proxy entries have no second edit.
        if (!edit) continue;
        edit->setPlaceholderText(notice);
        edit->setToolTip(notice);
    }
}

void CPrefConnectPage::ShowLight(QLabel* light, StatusLight colour)
{
    // Any colour other than green or red shows the grey light.
    const int id = colour == StatusLight::Green ? prefart::kLightGreen
                   : colour == StatusLight::Red ? prefart::kLightRed
                                                : prefart::kLightGrey;
    light->setPixmap(PreferenceBitmap(id));
    // Keeps the picture's id on the label, since the pixmap itself does not tell which light is
    // showing.
    light->setProperty("light", id);
}

// Sets the light, the confirmation's enabled state and the state that OK reads from one value.
// Changing one of them elsewhere would let the display and the outcome of OK drift apart.
void CPrefConnectPage::ShowProxyLight(const ProxyLight& light)
{
    m_proxyConfirm->setEnabled(light.confirmEnabled);
    m_nProxyPwdState = light.state;
    ShowLight(m_proxyLight, light.light);
}

void CPrefConnectPage::FillFromSettings()
{
    const PreferenceSettings& s = Settings();
    ShowProxyLight(ProxyLightFromStored(s.proxy_pwd, s.proxy_conf_pwd));
    const ConnectPageRemembered handed = RememberConnectPage(s);
    // A stored number outside the list shows no selection instead of being forced to the nearest
    // size.
    const bool bufferInRange = s.download_buffer_size >= 0 && s.download_buffer_size < kBufferSizeItems;
    m_bufferSize->setCurrentIndex(bufferInRange ? s.download_buffer_size : -1);
    m_uploadSpeed->setValue(handed.uploadPosition);
    m_downloadSpeed->setValue(handed.downloadPosition);

    m_autoLoginUser->setText(QString::fromStdString(s.auto_login_username));
    m_autoLoginPassword->setText(QString::fromStdString(s.auto_login_password));
    // The confirmation starts as a copy of the password, so an untouched pair matches and the
    // green light below is right from the start.
    m_autoLoginConfirm->setText(QString::fromStdString(s.auto_login_password));
    const bool autoLogin = s.auto_login_use == 1;
    m_autoLoginUse->setChecked(autoLogin);
    // The casts give the three different widget types one common type, which the braced list
    // needs.
    for (QWidget* control : {static_cast<QWidget*>(m_autoLoginUser), static_cast<QWidget*>(m_autoLoginPassword),
                             static_cast<QWidget*>(m_autoLoginSilent)})
        control->setEnabled(autoLogin);
    // With no stored password there is nothing to confirm, so the second edit stays disabled even
    // when auto login is on, until OnAutoLoginPasswordChange sees a typed character.
    if (s.auto_login_password.empty()) {
        m_autoLoginConfirm->setEnabled(false);
        ShowLight(m_autoLoginLight, StatusLight::Grey);
    } else {
        m_autoLoginConfirm->setEnabled(autoLogin);
        ShowLight(m_autoLoginLight, StatusLight::Green);
    }
    m_autoLoginSilent->setChecked(s.auto_login_silent == 1);
    if (s.limit_download_speed == 1) {
        m_limitBandwidth->setChecked(true);
        m_rate->setEnabled(true);
    }
    if (!s.limit_download_speed_limit.empty()) m_rate->setText(QString::fromStdString(s.limit_download_speed_limit));

    // Putting the texts in is not an edit: the proxy light stays as set above.
    m_host->setText(QString::fromStdString(s.host));
    m_port->setText(QString::fromStdString(s.port));
    m_proxyHost->setText(QString::fromStdString(s.proxy_host));
    m_proxyPort->setText(QString::fromStdString(s.proxy_port));
    m_proxyUser->setText(QString::fromStdString(s.proxy_user));
    m_proxyPassword->setText(QString::fromStdString(s.proxy_pwd));
    m_proxyConfirm->setText(QString::fromStdString(s.proxy_conf_pwd));
    // Comes after the texts, when the edits hold what the record has; a password that could not be
    // read is marked by the notice in its field.
    for (const PasswordField& field : PasswordFields()) ShowUnreadable(field, Secrets().Unreadable(field.key));
    // Has to stay last: a control filled after this reading would look edited at the next store.
    // Reading the widgets also records what they made of the values, such as a slider position
    // brought into its range.
    m_shown = ReadControls();
}

ConnectPageInput CPrefConnectPage::ReadControls() const
{
    ConnectPageInput in;
    in.host = TextOf(m_host);
    in.port = TextOf(m_port);
    in.proxy_host = TextOf(m_proxyHost);
    in.proxy_port = TextOf(m_proxyPort);
    in.proxy_user = TextOf(m_proxyUser);
    in.proxy_pwd = TextOf(m_proxyPassword);
    in.proxy_conf_pwd = TextOf(m_proxyConfirm);
    in.bufferIndex = m_bufferSize->currentIndex();
    // Slider positions, not speeds; they have the same form as the positions the fill took from
    // RememberConnectPage.
    in.uploadPosition = m_uploadSpeed->value();
    in.downloadPosition = m_downloadSpeed->value();
    in.autoLoginUse = m_autoLoginUse->isChecked();
    in.autoLoginSilent = m_autoLoginSilent->isChecked();
    in.autoLoginUsername = TextOf(m_autoLoginUser);
    in.autoLoginPassword = TextOf(m_autoLoginPassword);
    in.limitBandwidth = m_limitBandwidth->isChecked();
    in.rateText = TextOf(m_rate);
    return in;
}

// Two sources decide the result: the comparison of control readings, and the passwords the user
// replaced. In the loop Replace stands before `|| changed` on purpose, because the other way round
// a change already found would skip the call and the replacement would not be recorded.
bool CPrefConnectPage::StoreToSettings()
{
    bool changed = StoreConnectPage(ReadControls(), m_shown, Settings());
    // What the user left in an edited field stands, even empty, where the stored value was unknown.
    for (const std::string& key : m_editedPasswords) changed = Secrets().Replace(key) || changed;
    return changed;
}

bool CPrefConnectPage::ValidateInput()
{
    // The check box goes into the test along with the text, so the rule can judge the rate by
    // whether the limit is in use.
    if (ConnectRateAcceptable(m_limitBandwidth->isChecked(), TextOf(m_rate))) return true;
    // The focus moves before the message opens, so the user is back in the offending field when it
    // closes. Returning false then stops OK before anything is collected.
    m_rate->setFocus();
    AskMessageBox("Invalid Download Speed limit value!", kButtonsOk, kIconError);
    return false;
}

void CPrefConnectPage::OnProxyPasswordChange()
{
    const std::string password = TextOf(m_proxyPassword);
    if (password.empty()) {
        // A cleared password takes its confirmation with it: no masked copy of the old one stays behind.
        const std::string confirmation(SettingKeyOf(&AgentSettings::proxy_conf_pwd).name);
        m_proxyConfirm->clear();
        // clear() raises no `textEdited`, so the bookkeeping that typing in the confirmation would
        // trigger is done by hand here. Without it, a confirmation that could not be read would
        // not count as replaced.
        m_editedPasswords.insert(confirmation);
        ShowUnreadable({m_proxyConfirm, nullptr, confirmation}, false);
    }
    // Runs after the confirmation has been cleared and sets its enabled state from the new
    // password.
    ShowProxyLight(ProxyLightOnPasswordEdit(password));
}

void CPrefConnectPage::OnProxyConfirmChange()
{
    // Both texts are read afresh on every keystroke, so the light and the state for OK follow the
    // current pair.
    ShowProxyLight(ProxyLightOnConfirmEdit(TextOf(m_proxyPassword), TextOf(m_proxyConfirm)));
}

void CPrefConnectPage::OnAutoLoginPasswordChange()
{
    const std::string password = TextOf(m_autoLoginPassword);
    // Opens the confirmation that the fill left disabled for want of a stored password.
    if (!password.empty()) m_autoLoginConfirm->setEnabled(true);
    ShowLight(m_autoLoginLight, AutoLoginLightOnEdit(password, TextOf(m_autoLoginConfirm)));
}

void CPrefConnectPage::OnAutoLoginClicked()
{
    const bool checked = m_autoLoginUse->isChecked();
    m_autoLoginUser->setEnabled(checked);
    m_autoLoginPassword->setEnabled(checked);
    m_autoLoginSilent->setEnabled(checked);
    // The confirmation needs both the switch and a password: checking the box with an empty
    // password enables the name and password edits but not this one.
    m_autoLoginConfirm->setEnabled(checked && !m_autoLoginPassword->text().isEmpty());
}

// Switching the limit off leaves the typed rate in place, so switching it on again brings back the
// same number.
void CPrefConnectPage::OnLimitBandwidthClicked() { m_rate->setEnabled(m_limitBandwidth->isChecked()); }

}  // namespace plenk
