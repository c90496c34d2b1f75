#pragma once
// "Add From CD": a thin window over UploadCdChoice. Ends with 1 after Add
// with checked tracks (Selection() then holds them), else 0.
#include "shell/widgets/CDialogSK.h"
#include "shell/widgets/PlenkBkgroundClr.h"
#include "shell/widgets/RunOnWorker.h"
#include "tools/cd/UploadCdChoice.h"
#include "tools/cd/ui/CdWindowParts.h"

#include <memory>

class QComboBox;

namespace plenk {

class CIpListCtrl;
class CPlenkCBitmapButton;
class CWaitDlg;

class CDlgUploadCD final : public CDialogSK, public PlenkBkgroundClr, private CdLookupView {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 170;
    enum {
        kTrackList = 1020,
        kDriveList = 1021,
        kSelectAll = 1047,
        kDeselectAll = 1048,
        kRefresh = 1049,
        kPlay = 1050,
        kProperties = 1051,
        kHelp = 1052,
        kCancel = 1053,
        kAdd = 1054,
        kPicture = 1092,
    };

    explicit CDlgUploadCD(UploadCdSetup setup, QWidget* parent = nullptr);
    ~CDlgUploadCD() override;

    // Reads the drives and the disc; false when the window is to end with 0
    // before it is shown.
    bool ReadDisc();
    // ReadDisc, then the modal window.
    int Run();

    const CdTrackSelection& Selection() const { return m_choice.Selection(); }
    UploadCdChoice& Choice() { return m_choice; }
    CIpListCtrl* TrackList() const { return m_tracks; }
    QComboBox* DriveList() const { return m_drives; }
    CPlenkCBitmapButton* PlayButton() const { return m_play; }

    // The match list of a lookup; tests may answer it themselves.
    std::function<int(const std::vector<CddbMatchRow>&)> chooseMatch;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void ShowWait() override;
    void HideWait() override;
    void RunQuery(const std::function<void()>& query) override { RunOnWorker(query); }
    int ChooseMatch(const std::vector<CddbMatchRow>& rows) override;
    void ShowRows();
    void TakeChecks();
    void OnAdd();
    void OnPlay();

    PlenkDriveMessages m_messages{*this};
    UploadCdChoice m_choice;
    std::unique_ptr<CWaitDlg> m_wait;
    QComboBox* m_drives;
    CIpListCtrl* m_tracks;
    CPlenkCBitmapButton* m_play;
};

// True when the desktop has a handler for audio CDs (cdda:// addresses).
bool HasAudioCdHandler();

}  // namespace plenk
