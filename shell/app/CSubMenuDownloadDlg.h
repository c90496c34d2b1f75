#pragma once
#include "shell/app/CSubMenuDlg.h"

#include <atomic>

namespace plenk {

class CSystemTray;

// The download sub-menu: the entry point of the delivery download. Its
// download window joins it with the download workflow; until then the three
// download entry points find no window and do nothing, as they do when that
// window could not be created.
class CSubMenuDownloadDlg final : public CSubMenuDlg {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 290;
    enum { kCheck = 1204, kAudioFolder = 1205, kVideoFolder = 1206, kInstructions = 1207 };

    explicit CSubMenuDownloadDlg(QWidget* parent);

    void SetReceiveBufferSize(int bytes) { m_receiveBufferSize = bytes; }
    int ReceiveBufferSize() const { return m_receiveBufferSize; }

    void PrepareForSession(CSystemTray* tray);
    void OnCheckForDownloads();
    void RunScheduledCheck();
    void RunScheduledAutoDownload();
    void OnOpenAudioFolder();
    void OnOpenVideoFolder();

    // The download window's state, as the main window reads it.
    bool HasDownloadWindow() const { return false; }
    int DownloadErrorCount() const { return 0; }
    void RestoreDownloadWindow() {}

    // A check, transfer or processing step runs; set by the download's workers.
    bool IsJobRunning() const override { return m_downloadBusy; }
    void SetDownloadBusy(bool busy) { m_downloadBusy = busy; }
    void BringJobToFront() override
    {
        if (m_downloadBusy) RestoreDownloadWindow();
    }

protected:
    void OnButton(int id) override;

private:
    std::atomic<bool> m_downloadBusy{false};
    CSystemTray* m_tray = nullptr;
    int m_receiveBufferSize = 0;
};

}  // namespace plenk
