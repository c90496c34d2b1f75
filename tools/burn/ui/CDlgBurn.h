#pragma once
// The burn page: the list of audio files to burn, the drive, and the time
// left on its blank disc; a thin view over BurnPageModel. The main window
// keeps two (burn audio CD and burn watermark audio CD); Start burns from
// either, only the first is ever shown.
#include "shell/widgets/CDialogSK.h"
#include "shell/widgets/MainWindowPage.h"
#include "shell/widgets/PlenkBkgroundClr.h"
#include "tools/burn/BurnPageModel.h"
#include "tools/cd/ui/CdWindowParts.h"

#include <QPoint>
#include <atomic>
#include <memory>

class QComboBox;
class QLabel;

namespace plenk {

class CDlgBurnProgress;
class CDlgDownloadChild;
class CIpListCtrl;
class CPlenkCBitmapButton;
class CSystemTray;

class CDlgBurn final : public CDialogSK, public PlenkBkgroundClr, public MainWindowPage, private BurnPageView {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 299;
    static constexpr int kSlidePixels = 125;
    enum {
        kBurnList = 1208,
        kAddFromCdPlace = 1209,
        kAddFilesPlace = 1210,
        kOpenPlace = 1211,
        kRemovePlace = 1212,
        kAvailable = 1213,
        kAvailableStatic = 1226,
        kDriveList = 1227,
        kAddFromCd = 1228,
        kAddFiles = 1229,
        kRemove = 1230,
        kRemoveAll = 1231,
        kRemoveAllPlace = 1271,
        kOpen = 1272,
    };
    enum Column { kFileName, kTitle, kArtist, kSize, kBurnFile };

    explicit CDlgBurn(QWidget* parent = nullptr);
    ~CDlgBurn() override;

    void SetSettings(AgentSettings* settings) override;
    // The temporary folder's home and the audio library's folder (the
    // settings give the first, the program's folder the second).
    void SetFolders(const std::string& homeFolder, const std::string& libraryFolder);
    void SetTray(CSystemTray* tray) { m_tray = tray; }

    // Each showing of the first page.
    void ResetPage();
    void StartBurn(CSystemTray* tray);
    // The main menu opened (true) or closed: the list narrows or widens, the
    // buttons and the time move.
    void SlidePage(bool menuOpen);

    void OnMenuSlide(bool menuShown) override { SlidePage(menuShown); }
    void OnPageAction() override { StartBurn(m_tray); }
    bool IsJobRunning() const override { return m_burning || m_ripping; }
    void BringJobToFront() override;

    // Set exactly while the burn progress window or the rip window runs.
    bool Burning() const { return m_burning; }
    bool Ripping() const { return m_ripping; }
    void SetRipping(bool ripping) { m_ripping = ripping; }

    // The commands, as their buttons and the drop run them.
    void OnAddFiles();
    void AddFiles(const std::vector<std::string>& paths);
    void OnOpenTrack();
    void OnRemoveTrack();
    void OnRemoveAll();
    void OnSelectDrive(int entry);

    const BurnPageModel& Model() const { return m_model; }
    bool WorkerRunning() const { return m_model.WorkerRunning(); }
    void WaitForWorkers();
    CIpListCtrl* List() const { return m_list; }
    QComboBox* DriveList() const { return m_drives; }
    QLabel* AvailableLabel() const { return m_available; }
    CDlgBurnProgress* ProgressWindow() const { return m_progressWindow; }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateControls();
    void SetupListColumns();
    void Refresh();
    void ShowWait(const std::string& text) override;
    void HideWait() override;
    void PageChanged() override;
    bool OnListMouse(QEvent* event);
    int MarkedRow() const;

    PlenkDriveMessages m_messages{*this};
    BurnPageModel m_model;
    CSystemTray* m_tray = nullptr;
    CIpListCtrl* m_list = nullptr;
    QComboBox* m_drives = nullptr;
    QLabel* m_available = nullptr;
    CPlenkCBitmapButton* m_addFromCd = nullptr;
    CPlenkCBitmapButton* m_addFiles = nullptr;
    CPlenkCBitmapButton* m_open = nullptr;
    CPlenkCBitmapButton* m_remove = nullptr;
    CPlenkCBitmapButton* m_removeAll = nullptr;
    std::vector<QWidget*> m_widened;  // narrowed when the menu opens
    std::vector<QWidget*> m_shifted;  // moved left when the menu opens
    std::unique_ptr<CDlgDownloadChild> m_wait;
    CDlgBurnProgress* m_progressWindow = nullptr;
    std::atomic<bool> m_burning{false};
    std::atomic<bool> m_ripping{false};
    bool m_menuOpen = false;
    bool m_refreshing = false;
    // Reordering by drag.
    bool m_dragging = false;
    int m_dragRow = -1;
    QPoint m_pressPoint;
};

}  // namespace plenk
