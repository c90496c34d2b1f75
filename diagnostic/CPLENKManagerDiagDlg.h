#pragma once
#include "diagnostic/logic/DiagnosticRun.h"
#include "shell/widgets/PlenkBkgroundClr.h"

#include <QDialog>
#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace plenk {

// The diagnostic's window: proxy boxes, Start, Close, a bar and a status
// line. The run goes on a worker so the window keeps painting; while it runs
// Enter and Escape do nothing, and closing the window ends the run.
class CPLENKManagerDiagDlg final : public QDialog, public PlenkBkgroundClr {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 102;
    static constexpr int kUseProxy = 1000;
    static constexpr int kProxyHost = 1001;
    static constexpr int kProxyPort = 1002;
    static constexpr int kProxyUser = 1003;
    static constexpr int kProxyPassword = 1004;
    static constexpr int kStart = 1005;
    static constexpr int kProgress = 1006;
    static constexpr int kStatus = 1007;
    static constexpr int kClose = 1008;

    CPLENKManagerDiagDlg(diag::ServiceAddress service, const std::string& resultLogPath,
                         diag::DiagnosticTimings timings = {},
                         std::chrono::milliseconds statusPause = std::chrono::milliseconds(500),
                         QWidget* parent = nullptr);
    ~CPLENKManagerDiagDlg() override;

    // Replaces the accelerator check (tests).
    void SetFirewallCheck(std::function<bool()> isPortOpen) { m_run->SetFirewallCheck(std::move(isPortOpen)); }

    void OnStart();
    bool IsRunning() const { return m_bRunning; }
    const std::string& ResultLogPath() const { return m_log.Path(); }

signals:
    void RunFinished();

public slots:
    void accept() override;
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void OnUseProxyClicked(bool checked);
    void OnClose();
    void ShowStatus(const QString& text, int position);

    diag::ResultLog m_log;
    std::unique_ptr<diag::DiagnosticRun> m_run;
    bool m_bRunning = false;  // from Start until the window hears the run ended

    QCheckBox* m_useProxy;
    QLineEdit* m_proxyHost;
    QLineEdit* m_proxyPort;
    QLineEdit* m_proxyUser;
    QLineEdit* m_proxyPassword;
    QLabel* m_status;
    QProgressBar* m_progress;
    QPushButton* m_close;
    QPushButton* m_start;
};

}  // namespace plenk
