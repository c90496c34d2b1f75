#pragma once
#include "download/processing/QelDllEmbedder.h"
#include "download/processing/UserCopyMoveRules.h"
#include "shell/app/CSubMenuDlg.h"

#include <memory>

namespace plenk {

class CDlgDownloadProgress;
class CSystemTray;

// The download sub-menu: the entry point of the delivery download. It makes
// the download window once the session's settings are known, and starts its
// checks on demand or on the main window's schedule.
class CSubMenuDownloadDlg final : public CSubMenuDlg {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 290;
    enum { kCheck = 1204, kAudioFolder = 1205, kVideoFolder = 1206, kInstructions = 1207 };
    static constexpr const char* kOutsidePeriodQuestion =
        "It is currently outside of the specified download period. Please adjust the Start/End time in your "
        "preferences or your download will begin at the specified Start Time. Would you like to temporarily "
        "override the download limit period? Undelivered media will begin to download immediately.";

    explicit CSubMenuDownloadDlg(QWidget* parent);
    ~CSubMenuDownloadDlg() override;

    void SetReceiveBufferSize(int bytes) { m_receiveBufferSize = bytes; }
    int ReceiveBufferSize() const { return m_receiveBufferSize; }

    void PrepareForSession(CSystemTray* tray);
    void OnCheckForDownloads();
    void RunScheduledCheck();
    void RunScheduledAutoDownload();
    void OnOpenAudioFolder();
    void OnOpenVideoFolder();

    // The download window; made on first use once the settings are known, null before.
    CDlgDownloadProgress* DownloadWindow();
    bool HasDownloadWindow() const { return m_window != nullptr; }
    int DownloadErrorCount() const;
    void RestoreDownloadWindow();

    // A check, transfer or processing step runs, or a downloaded delivery
    // waits for processing.
    bool IsJobRunning() const override;
    void BringJobToFront() override
    {
        if (IsJobRunning()) RestoreDownloadWindow();
    }

signals:
    // A check found the session superseded; its cycle has ended.
    void SessionSuperseded();
    // The service refused the session's token mid-delivery; its cycle has ended.
    void SessionExpired();

protected:
    void OnButton(int id) override;

private:
    // Outside the download period, when the settings limit the download times.
    bool OutsideDownloadPeriod() const;
    // What holds back a scheduled check; processing alone does not.
    bool IsCheckOrTransferRunning() const;

    // The processing's engine and rules outlive the window.
    QelDllEmbedder m_engine;
    UserCopyMoveRules m_rules;
    std::unique_ptr<CDlgDownloadProgress> m_window;
    CSystemTray* m_tray = nullptr;
    int m_receiveBufferSize = 0;
};

}  // namespace plenk
