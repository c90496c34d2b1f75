#pragma once
#include "shell/app/CSubMenuDlg.h"

namespace plenk {

struct AgentSettings;
class CSystemTray;

// The download sub-menu: the entry point of the delivery download. Its
// download window joins it with the download workflow; until then the three
// download entry points find no window and do nothing, the same as for a
// window that could not be created.
class CSubMenuDownloadDlg final : public CSubMenuDlg {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 290;
    enum { kCheck = 1204, kAudioFolder = 1205, kVideoFolder = 1206, kInstructions = 1207 };

    CSubMenuDownloadDlg(CPlenkAgentDlg* owner, QWidget* parent);

    void SetSettings(AgentSettings* settings) { m_settings = settings; }
    AgentSettings* Settings() const { return m_settings; }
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
    bool IsDownloadBusy() const { return m_downloadBusy; }
    int DownloadErrorCount() const { return 0; }
    void RestoreDownloadWindow() {}

    bool m_downloadBusy = false;  // a check, transfer or processing step runs

protected:
    void OnButton(int id) override;

private:
    AgentSettings* m_settings = nullptr;
    CSystemTray* m_tray = nullptr;
    int m_receiveBufferSize = 0;
};

}  // namespace plenk
