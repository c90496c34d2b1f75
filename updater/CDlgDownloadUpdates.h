#pragma once
#include "shell/widgets/CDialogSK.h"
#include "shell/widgets/PlenkBkgroundClr.h"
#include "updater/logic/UpdateDictionary.h"
#include "updater/logic/UpdateDownload.h"

#include <QTimer>
#include <memory>
#include <string>

class QLabel;

namespace plenk {

class CTextProgressCtrl;

// The updater's download window: fetches the files of the update dictionary
// into the update folder, showing the current file's and the whole update's
// progress. It has no buttons and no close box; it ends by itself with 2
// when every file arrived, else with 0. Without being shown it fetches the
// full installer (DownloadInstaller).
class CDlgDownloadUpdates final : public CDialogSK, public PlenkBkgroundClr, private UpdateDownloadView {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 102;
    static constexpr int kOverallProgress = 1000;
    static constexpr int kDownloadingLabel = 1001;
    static constexpr int kFileProgress = 1002;
    static constexpr int kPicture = 1003;
    static constexpr int kStatus = 1004;
    static constexpr int kTimerPeriodMs = 500;
    static constexpr int kFinishPauseMs = 2000;

    explicit CDlgDownloadUpdates(QWidget* parent = nullptr);
    ~CDlgDownloadUpdates() override;

    // False when the reply is not a readable dictionary (not XML, too many files).
    bool ParseUpdateDictionary(const std::string& reply);
    void SetServerSettings(const std::string& homeDir, const std::string& agentText, const std::string& proxyHost,
                           const std::string& proxyPort, const std::string& proxyUser, const std::string& proxyPwd,
                           const std::string& protocol, const std::string& host, const std::string& port);

    void SetDictionary(UpdateDictionary dictionary) { m_dictionary = std::move(dictionary); }
    void SetConnection(UpdateConnection connection) { m_connection = std::move(connection); }

    int FileCount() const { return static_cast<int>(m_dictionary.Files.size()); }
    const UpdateDictionary& Dictionary() const { return m_dictionary; }
    // home/data/tmp[/UpdateDirectory]
    std::string UpdateFolder() const;
    // Once the window has ended: why the first file that did not arrive failed; empty when all arrived.
    std::string FailureCause() const { return m_failure; }

    // Fetches the installer (only over verified https, checked against the
    // build's signing key when it has one); the caller's windows keep
    // painting meanwhile. True when it arrived.
    bool DownloadInstaller(const std::string& installerPath);

    void SetStatusText(const std::string& text);

protected:
    void OnInitDialog() override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override {}  // only the end of the downloads ends the window

private:
    void OnTimer();
    void ShowFileProgress(int percent) override;
    void ShowOverallProgress(int percent) override;
    void ShowStatus(const std::string& text) override;

    QLabel* m_stcUpdatePicture;
    CTextProgressCtrl* m_ctlFileProgress;
    CTextProgressCtrl* m_ctlOverallProgress;
    QLabel* m_stcUpdateStatus;
    QTimer m_timer;
    UpdateDictionary m_dictionary;
    UpdateConnection m_connection;
    std::unique_ptr<UpdateDownload> m_download;
    std::string m_failure;
};

}  // namespace plenk
