#pragma once
#include "preferences/logic/ItunesPageRules.h"
#include "preferences/pages/PreferencePage.h"

class QCheckBox;
class QLineEdit;

namespace plenk {

// The iTunes page: whether downloaded audio goes into the media library,
// under which playlist, and whether the download is removed after the
// import; ID3 tags and the primary image for MP3 files. The video group is
// hidden and passes its values through.
class CPrefItunesPage final : public PreferencePage {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 375;
    explicit CPrefItunesPage(QWidget* parent);

    void FillFromSettings() override;
    bool StoreToSettings() override;
    // OK takes the controls in first; that never fails.
    bool ValidatePage() override;

private:
    // One move box with its folder edit and removal box.
    struct LibraryControls {
        QCheckBox* move;
        QLineEdit* folder;
        QCheckBox* remove;
        std::string lastTakenFolder;  // the folder as last taken from the edit (or filled)
    };
    void OnMoveClicked(LibraryControls& group);
    void OnEmbedId3Clicked();
    void ShowGroup(LibraryControls& group, const MediaLibraryGroup& values);
    MediaLibraryGroup ReadGroup(const LibraryControls& group) const;

    LibraryControls m_audio;
    LibraryControls m_video;
    QCheckBox* m_embedId3;
    QCheckBox* m_embedImage;
};

}  // namespace plenk
