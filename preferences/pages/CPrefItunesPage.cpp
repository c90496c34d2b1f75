/*
 * Shows and stores two groups of the same shape, audio and video, plus the two embedding boxes for
 * MP3 files. ShowGroup, ReadGroup and OnMoveClicked each take the group as an argument, so both
 * follow the same rules. Each group's lastTakenFolder is set by the fill, by ValidatePage and by a
 * click on the move box, and that click works from it.
 */
#include "preferences/pages/CPrefItunesPage.h"

#include "preferences/pages/PageControls.h"

#include <QCheckBox>
#include <QLineEdit>

namespace plenk {

using namespace pagecontrols;

CPrefItunesPage::CPrefItunesPage(QWidget* parent) : PreferencePage(kTemplateId, QStringLiteral("iTunes"), parent)
{
    Group(this, "Audio Options", QRect(7, 2, 389, 99));
    m_audio.move = Check(this, 1065, "Move Audio Files to iTunes Playlist", QRect(19, 24, 220, 10));
    Text(this, "Audio Playlist Folder", QRect(19, 43, 88, 8));
    m_audio.folder = Edit(this, 1066, QRect(108, 40, 201, 14));
    m_audio.remove = Check(this, 1067, "Remove From Download Folder After Import", QRect(19, 60, 240, 10));
    m_embedId3 = Check(this, 1560, "Embed ID3 tags to MP3 Files", QRect(19, 75, 200, 10));
    m_embedImage = Check(this, 1471, "Embed Primary Image", QRect(37, 88, 150, 10));

    // The video group: created, never shown.
    m_video.move = Check(this, 1313, "Move Video Files to iTunes Playlist", QRect(19, 120, 220, 10));
    m_video.folder = Edit(this, 1267, QRect(108, 135, 201, 14));
    m_video.remove = Check(this, 1080, "Remove From Download Folder After Import", QRect(19, 155, 240, 10));
    // Hidden controls still take part in the fill and the store, which is how the video values
    // survive.
    for (QWidget* control : {static_cast<QWidget*>(m_video.move), static_cast<QWidget*>(m_video.folder),
                             static_cast<QWidget*>(m_video.remove)})
        control->hide();
    ApplySkin(false);

    connect(m_audio.move, &QCheckBox::clicked, this, [this] { OnMoveClicked(m_audio); });
    connect(m_video.move, &QCheckBox::clicked, this, [this] { OnMoveClicked(m_video); });
    connect(m_embedId3, &QCheckBox::clicked, this, &CPrefItunesPage::OnEmbedId3Clicked);
    OnCtlColor(this);
}

// Sets the enabled states itself because setChecked emits no clicked signal and OnMoveClicked does
// not run.
void CPrefItunesPage::ShowGroup(LibraryControls& group, const MediaLibraryGroup& values)
{
    group.lastTakenFolder = values.folder;
    group.move->setChecked(values.move);
    SetText(group.folder, values.folder);
    group.remove->setChecked(values.remove);
    group.folder->setEnabled(values.move);
    group.remove->setEnabled(values.move);
}

void CPrefItunesPage::FillFromSettings()
{
    const ItunesPageControls c = FillItunesPage(Settings());
    ShowGroup(m_audio, c.audio);
    ShowGroup(m_video, c.video);
    m_embedId3->setChecked(c.embedId3);
    m_embedImage->setChecked(c.embedImage);
    m_embedImage->setEnabled(c.embedId3);
}

// Takes the folder from the edit and not from lastTakenFolder, even while the edit is disabled.
MediaLibraryGroup CPrefItunesPage::ReadGroup(const LibraryControls& group) const
{
    return {group.move->isChecked(), TextOf(group.folder), group.remove->isChecked()};
}

bool CPrefItunesPage::ValidatePage()
{
    m_audio.lastTakenFolder = TextOf(m_audio.folder);
    m_video.lastTakenFolder = TextOf(m_video.folder);
    return true;
}

bool CPrefItunesPage::StoreToSettings()
{
    ItunesPageControls c;
    c.audio = ReadGroup(m_audio);
    c.video = ReadGroup(m_video);
    c.embedId3 = m_embedId3->isChecked();
    c.embedImage = m_embedImage->isChecked();
    return StoreItunesPage(c, Settings());
}

// The new folder is worked out from lastTakenFolder, not from the text now in the edit, and then
// written to both.
void CPrefItunesPage::OnMoveClicked(LibraryControls& group)
{
    const bool on = group.move->isChecked();
    group.lastTakenFolder = FolderAfterMoveClicked(on, group.lastTakenFolder);
    SetText(group.folder, group.lastTakenFolder);
    group.folder->setEnabled(on);
    // Switching the move off also clears the removal box, so switching it on again starts with
    // removal unticked.
    if (!on) group.remove->setChecked(false);
    group.remove->setEnabled(on);
}

// Only the enabled state follows; the image box keeps its tick and is stored with it.
void CPrefItunesPage::OnEmbedId3Clicked() { m_embedImage->setEnabled(m_embedId3->isChecked()); }

}  // namespace plenk
