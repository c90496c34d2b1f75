/*
 * Assembles the release editor: rules and controller over the caller's arrays, panes from the
 * layouts of the rules, then the settings, and last the hand-over to the shared frame.
 */
#include "upload/metadata/editor/ui/CDlgUploadMetaData.h"

#include "core/settings/AgentSettings.h"

namespace plenk {

// The rules are declared before the controller and the panes, so they are complete when the
// controller gets their addresses and the panes their layouts.
CDlgUploadMetaData::CDlgUploadMetaData(MetaDataFileArrays& arrays, QWidget* parent)
    : MetaDataEditorFrame(parent),
      m_arrays(arrays),
      m_audioRules(arrays),
      m_videoRules(arrays),
      m_imageRules(arrays),
      m_documentRules(arrays),
      m_controller(arrays, {&m_audioRules, &m_videoRules, &m_imageRules, &m_documentRules}),
      m_audioPane(new CDlgAudioMetaData(m_audioRules.Layout(), this)),
      m_videoPane(new CDlgVideoMetaData(m_videoRules.Layout(), this)),
      m_imagePane(new CDlgImageMetaData(m_imageRules.Layout(), this)),
      m_documentPane(new CDlgDocumentMetaData(m_documentRules.Layout(), this))
{
    // Without settings no genre list is set and the image pane keeps its full set of fields.
    if (const AgentSettings* settings = arrays.SettingsPointer) {
        m_audioRules.SetGenreList(settings->audio_genres);
        m_videoRules.SetGenreList(settings->video_genres);
        m_imageRules.SetAdvertisingEdition(settings->is_advertising != 0);
    }
    // The panes must stand in the order of MetaKind's values, because the frame indexes them by
    // kind.
    Attach(m_controller, {m_audioPane, m_videoPane, m_imagePane, m_documentPane}, arrays);
}

}  // namespace plenk
