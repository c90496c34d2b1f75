#pragma once
#include "preferences/logic/ConnectPageRules.h"
#include "preferences/pages/PreferencePage.h"

#include <set>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QSlider;

namespace plenk {

// The Connection page: server, proxy with its password confirmation, the
// automatic log-in, the download buffer, the accelerator speeds and the rate
// limit. A change here also counts as a change of the connection.
class CPrefConnectPage final : public PreferencePage {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 218;
    explicit CPrefConnectPage(QWidget* parent);

    void FillFromSettings() override;
    bool StoreToSettings() override;
    bool ValidatePage() override { return ValidateInput(); }
    bool ValidateInput();

    int m_nProxyPwdState = PasswordEmpty;

private:
    void OnProxyPasswordChange();
    void OnProxyConfirmChange();
    void OnAutoLoginClicked();
    void OnAutoLoginPasswordChange();
    void OnLimitBandwidthClicked();
    void ShowProxyLight(const ProxyLight& light);
    void ShowLight(QLabel* light, StatusLight colour);
    ConnectPageInput ReadControls() const;

    // A stored password's field, with the confirmation that shows the same value.
    struct PasswordField {
        QLineEdit* edit;
        QLineEdit* confirm;  // null when the confirmation is a key of its own
        std::string key;
    };
    std::vector<PasswordField> PasswordFields() const;
    void ShowUnreadable(const PasswordField& field, bool unreadable);

    QLineEdit* m_host;
    QLineEdit* m_port;
    QLineEdit* m_proxyHost;
    QLineEdit* m_proxyPort;
    QLineEdit* m_proxyUser;
    QLineEdit* m_proxyPassword;
    QLineEdit* m_proxyConfirm;
    QLabel* m_proxyLight;
    QCheckBox* m_autoLoginUse;
    QLineEdit* m_autoLoginUser;
    QLineEdit* m_autoLoginPassword;
    QLineEdit* m_autoLoginConfirm;
    QLabel* m_autoLoginLight;
    QCheckBox* m_autoLoginSilent;
    QComboBox* m_bufferSize;
    QSlider* m_uploadSpeed;
    QSlider* m_downloadSpeed;
    QCheckBox* m_limitBandwidth;
    QLineEdit* m_rate;
    ConnectPageInput m_shown;                 // the controls as the fill left them
    std::set<std::string> m_editedPasswords;  // keys whose field the user edited
};

}  // namespace plenk
