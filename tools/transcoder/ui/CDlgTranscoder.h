#pragma once
#include "core/settings/AgentSettings.h"
#include "shell/widgets/CDialogSK.h"
#include "shell/widgets/PlenkBkgroundClr.h"
#include "tools/transcoder/logic/TranscodeCommand.h"
#include "tools/transcoder/logic/TranscodeFileAdder.h"
#include "tools/transcoder/logic/TranscodePreset.h"
#include "tools/transcoder/logic/TranscodeRun.h"
#include "tools/transcoder/ui/CDlgTranscodeProgress.h"

#include <QPointer>
#include <array>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

namespace plenk {

class CIpListCtrl;
class CPlenkCBitmapButton;
class CSystemTray;

// The transcoder page: a format and a preset from the presets file, the
// option controls the preset fills (the user may change them), the list of
// files to convert, and Start, which runs one encoder job per file in the
// progress window. Files whose job completed leave the list.
class CDlgTranscoder : public CDialogSK, public PlenkBkgroundClr {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 437;
    enum {
        kFileList = 1410,
        kFormatList = 1412,
        kPresetList = 1414,
        kHeight = 1264,
        kWidth = 1354,
        kVideoBitrate = 1420,
        kFrameRate = 1346,
        kAspectRatio = 1349,
        kTwoPass = 1400,
        kDeinterlace = 1080,
        kAudioBitrate = 1433,
        kSampleRate = 1435,
        kChannels = 1437,
        kNormalize = 1439,
        kAddButton = 1426,
        kRemoveButton = 1427,
        kRemoveAllButton = 1428,
        kOpenFolderButton = 1429,
    };
    // File list columns.
    enum { kColumnIcon, kColumnName, kColumnFormat, kColumnSize, kColumnFolder, kColumnExtension };
    static constexpr int kSlidePixels = 125;
    static constexpr int kSlideHalfPixels = 60;

    explicit CDlgTranscoder(QWidget* parent = nullptr);
    ~CDlgTranscoder() override;

    // Set by the main window: its live settings record and its tray icon.
    void SetAgentSettings(AgentSettings* settings) { m_settings = settings; }
    void SetTray(CSystemTray* tray) { m_tray = tray; }

    // After each log-in: an empty file list, the formats of the presets file,
    // no preset, cleared option controls.
    void ResetPage();
    // 0 fills the format list, 1 the preset list of the chosen format, 2 applies the chosen preset.
    void LoadPresets(int mode);
    void ClearOptionControls();
    void SlideContentPage(bool open);
    void OnStartTranscode();

    // Lists files (at most 100 per call) on a worker; false while one runs.
    bool AddFiles(const std::vector<std::string>& paths);
    void OnAddFiles();
    void OnRemoveFile();
    void OnRemoveAllFiles();
    void OnOpenFileFolder();
    void UpdateFileButtons();

    bool AddRunning() const { return m_adder.IsRunning(); }
    bool TranscodeRunning() const { return !m_progress.isNull(); }
    CDlgTranscodeProgress* ProgressWindow() const { return m_progress; }
    int RowCount() const;
    bool Compressed() const { return m_compressed; }
    // The controls as they stand, as Start reads them.
    TranscodeControls ReadControls() const;

    // A page is never ended: Escape leaves it where it is.
    void reject() override {}

signals:
    // An add-files worker has listed its files.
    void FilesAdded();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void CreateControls();
    void InitFileList();
    void ApplyListings(const std::vector<TranscodeFileListing>& listings);
    void MakeRowCurrent(int row);
    void BuildCommandLines();
    std::string HomeFolder() const;
    void Tell(const std::string& text, int iconKind);

    AgentSettings* m_settings = nullptr;
    CSystemTray* m_tray = nullptr;
    CIpListCtrl* m_fileList = nullptr;
    QComboBox* m_formatList = nullptr;
    QComboBox* m_presetList = nullptr;
    QLineEdit* m_height = nullptr;
    QLineEdit* m_width = nullptr;
    std::array<QComboBox*, kTranscodeChoiceCount> m_choices{};
    QCheckBox* m_twoPass = nullptr;
    QCheckBox* m_deinterlace = nullptr;
    QCheckBox* m_normalize = nullptr;
    CPlenkCBitmapButton* m_addButton = nullptr;
    CPlenkCBitmapButton* m_removeButton = nullptr;
    CPlenkCBitmapButton* m_removeAllButton = nullptr;
    CPlenkCBitmapButton* m_openFolderButton = nullptr;
    // What a slide of the menu changes: narrower, moved, or both.
    std::vector<QWidget*> m_slideWide;
    std::vector<QWidget*> m_slideButtons;
    std::vector<QWidget*> m_slideNarrow;
    std::vector<QWidget*> m_slideMoveNarrow;
    std::vector<QWidget*> m_slideMove;

    TranscodePreset m_preset;  // the chosen preset's texts
    bool m_compressed = false;
    TranscodeFileAdder m_adder;
    QPointer<CDlgTranscodeProgress> m_progress;
};

}  // namespace plenk
