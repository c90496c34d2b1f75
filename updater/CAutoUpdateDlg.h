#pragma once
#include "shell/widgets/CDialogSK.h"
#include "shell/widgets/PlenkBkgroundClr.h"
#include "updater/logic/ServerConfig.h"

#include <string>

class QLabel;

namespace plenk {

// The updater's main window: one status line beside an information sign.
// It reads the install folder and the connection settings and asks the
// service for the update dictionary.
class CAutoUpdateDlg final : public CDialogSK, public PlenkBkgroundClr {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 149;
    static constexpr int kStatus = 1011;
    static constexpr int kPicture = 1012;

    explicit CAutoUpdateDlg(QWidget* parent = nullptr);

    // True when the install folder and the settings file were read; else
    // false after a message box ("Cannot find App Home directory" or "Error
    // reading config file").
    bool ReadServerConfig();
    // 1 with the dictionary in `reply`, 0 failed or refused, 2 no connection.
    int GetAgentUpdateDictionary(std::string& reply) const;

    void SetAgentToken(const std::string& token) { m_strAgentToken = token; }
    const UpdaterServerConfig& ServerConfig() const { return m_config; }
    void SetStatusText(const std::string& text);

protected:
    void OnInitDialog() override;

private:
    QLabel* m_stcPicture;
    QLabel* m_stcStatus;
    UpdaterServerConfig m_config;
    std::string m_strAgentToken;
};

}  // namespace plenk
