/*
 * Ties a set of Qt controls to the plain structs of DownloadPageRules.h. Filling writes the
 * widgets, while ReadControls is the one way back and feeds both ValidateInput and
 * StoreToSettings.
 */
#pragma once
#include "preferences/logic/DownloadPageRules.h"
#include "preferences/pages/PreferencePage.h"

#include <array>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QTimeEdit;

namespace plenk {

// The Download page, shown first: start-up and alert options, polling,
// automatic download, the download folders, the file naming format and the
// daily download time window.
class CPrefDownloadPage final : public PreferencePage {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 217;
    static constexpr const char* kBrowseTitle = "Select a PLENK download folder...";
    explicit CPrefDownloadPage(QWidget* parent);

    void FillFromSettings() override;
    bool StoreToSettings() override;
    bool ValidatePage() override { return ValidateInput(); }
    bool ValidateInput();

    void OnBrowseAudioFolder() { BrowseInto(m_audioFolder); }
    void OnBrowseVideoFolder() { BrowseInto(m_videoFolder); }

private:
    void BrowseInto(QLineEdit* edit);
    void OnSdHdFoldersClicked();
    void OnVideoSubFolderClicked();
    void OnLimitDownloadTimesClicked();
    DownloadPageControls ReadControls() const;

    // These pointers have no initial value and are set in the constructor body. The buttons and
    // pickers are created with the page as their Qt parent, which deletes them, so the page has no
    // destructor for them.
    QCheckBox* m_showWebsite;
    QCheckBox* m_showAlerts;
    QCheckBox* m_cartChunk;
    QComboBox* m_polling;
    QCheckBox* m_requireQaPass;
    QCheckBox* m_requireHouseId;
    QCheckBox* m_autoDownload;
    QLineEdit* m_audioFolder;
    QPushButton* m_browseAudio;
    QCheckBox* m_audioSubFolder;
    QLineEdit* m_videoFolder;
    QPushButton* m_browseVideo;
    QCheckBox* m_videoSdHd;
    QCheckBox* m_videoSubFolder;
    // Held in left to right order; the index is also the one used in
    // DownloadPageControls::namingIndex.
    std::array<QComboBox*, kFileNamingParts> m_naming{};
    QCheckBox* m_limitTimes;
    QTimeEdit* m_startTime;
    QTimeEdit* m_endTime;
    // State that no widget shows, passed to both the fill and the store.
    DownloadPageRemembered m_remembered;
};

}  // namespace plenk
