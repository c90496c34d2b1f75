#include "upload/metadata/order/ui/CDlgUploadMetaDataAdvertising.h"

#include "core/settings/AgentSettings.h"

namespace plenk {

CDlgUploadMetaDataAdvertising::CDlgUploadMetaDataAdvertising(OrderMetaDataFileArrays& arrays, QWidget* parent)
    : MetaDataEditorFrame(parent),
      m_arrays(arrays),
      m_audioRules(arrays),
      m_videoRules(arrays),
      m_imageRules(arrays),
      m_documentRules(arrays),
      m_controller(arrays, {&m_audioRules, &m_videoRules, &m_imageRules, &m_documentRules}),
      m_audioPane(new CDlgAudioMetaDataAdvertising(m_audioRules.Layout(), this)),
      m_videoPane(new CDlgVideoMetaDataAdvertising(m_videoRules, m_controller.Values(MetaKind::Video), this)),
      m_imagePane(new CDlgImageMetaDataAdvertising(m_imageRules.Layout(), this)),
      m_documentPane(new CDlgDocumentMetaDataAdvertising(m_documentRules.Layout(), this))
{
    const AgentSettings* settings = arrays.SettingsPointer;
    m_videoRules.SetLengthQualifier(settings && settings->ad_length_qualifier == 1 ? 1 : 0);
    Attach(m_controller, {m_audioPane, m_videoPane, m_imagePane, m_documentPane}, arrays);
}

CDlgUploadMetaDataAdvertising::~CDlgUploadMetaDataAdvertising()
{
    // The video spot pane's focus events work on this editor's rules and
    // values, so it goes while they still exist (the frame would delete it
    // after them, and hiding a window moves the focus).
    delete m_videoPane;
}

}  // namespace plenk
